/*
 * Tests HiddenLine by feeding bytes through a KeyDecoder and applying each decoded key to the
 * line. The cases check the state and text after Enter, Backspace on one- to four-byte characters,
 * Ctrl+C, swallowed sequences, passed-over control keys, and the byte cap.
 */
#include "console/src/hidden_line.hpp"

#include <gtest/gtest.h>

namespace kiv::console {
namespace {

using State = HiddenLine::State;

// Types `bytes` at once, as one read of the console gives them, then ends the reading.
State type(HiddenLine& line, std::string_view bytes) {
  KeyDecoder keys;
  const KeyDecoder::Clock::time_point t{};
  // All bytes arrive at time zero, as one read. Keys are then taken at kEscWait, so a held lone
  // ESC is decided rather than kept waiting.
  keys.feed(bytes, t);
  while (auto key = keys.next(t + KeyDecoder::kEscWait)) line.apply(*key);
  return line.state();
}

TEST(HiddenLine, EditsTheLineByTheConsoleKeys) {
  struct Case {
    const char* why;
    std::string keys;
    State state;
    std::string text;
  };
  // Text after Enter stays out of the line, and Ctrl+C keeps what was typed before it.
  const Case cases[] = {
      {"Enter by CR", "kiv_abc\r", State::kEnded, "kiv_abc"},
      {"Enter by LF", "kiv_abc\n", State::kEnded, "kiv_abc"},
      {"no Enter yet", "kiv_abc", State::kTyping, "kiv_abc"},
      {"DEL removes one",
       "kiv_abx\x7f"
       "c\r",
       State::kEnded, "kiv_abc"},
      {"BS removes one",
       "kiv_abx\x08"
       "c\r",
       State::kEnded, "kiv_abc"},
      {"Backspace on nothing",
       "\x7f\x7f"
       "a\r",
       State::kEnded, "a"},
      {"Backspace removes a whole character", "a\xc3\xa9\x7f\r", State::kEnded, "a"},
      {"Backspace removes a four-byte character", "a\xf0\x9f\x94\x91\x7f\r", State::kEnded, "a"},
      {"Ctrl+C cancels",
       "kiv_ab\x03"
       "c\r",
       State::kCancelled, "kiv_ab"},
      {"arrow keys swallowed", "a\x1b[Db\x1b[1;5C\x1bOAc\r", State::kEnded, "abc"},
      {"other control keys passed over",
       "a\tb\x01\x04\xc2\x85"
       "c\r",
       State::kEnded, "abc"},
      {"lone Esc passed over", "ab\x1b", State::kTyping, "ab"},
      {"bytes after Enter are left", "ab\rcd", State::kEnded, "ab"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    HiddenLine line;
    EXPECT_EQ(type(line, c.keys), c.state);
    EXPECT_EQ(line.text(), c.text);
  }
}

TEST(HiddenLine, StopsGrowingAtTheCap) {
  HiddenLine line;
  // The line is filled one byte short of the cap. The two-byte é would not fit whole and is
  // dropped, while the one-byte b fits, so the line is exactly kMaxLineBytes long.
  type(line, std::string(HiddenLine::kMaxLineBytes - 1, 'a'));
  type(line,
       "\xc3\xa9"
       "b");  // a character that would not fit whole is dropped
  EXPECT_EQ(line.state(), State::kTyping);
  EXPECT_EQ(line.text().size(), HiddenLine::kMaxLineBytes);
  EXPECT_EQ(line.text().back(), 'b');
  // Enter still ends a line that is at its cap.
  EXPECT_EQ(type(line, "\r"), State::kEnded);
}

}  // namespace
}  // namespace kiv::console
