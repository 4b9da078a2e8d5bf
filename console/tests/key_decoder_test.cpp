/*
 * Tests KeyDecoder on bytes that arrive at set times. It checks which keys come out and how a held
 * ESC or unfinished sequence is decided once the 30 ms wait is over. decode replays arrivals the
 * way the console readers do. A second test checks decision_due, which restarts with each byte,
 * and the bytes left pending after a key.
 */
#include "console/src/key_decoder.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace kiv::console {
namespace {

using namespace std::chrono_literals;
using Clock = KeyDecoder::Clock;

/// Bytes that reach the console at `at` past the start.
struct TimedBytes {
  std::string bytes;
  // The arrival time, counted from the clock's zero point.
  Clock::duration at;
};

// Reads like the console readers: a reader waiting for input wakes at the decision time of a
// held key when that comes before the next bytes; the keys are taken at `read_at`.
std::vector<Key> decode(const std::vector<TimedBytes>& pieces, Clock::duration read_at) {
  const Clock::time_point start{};
  KeyDecoder decoder;
  std::vector<Key> keys;
  // Takes every key the decoder has ready at `now`, until it has none.
  auto take = [&](Clock::time_point now) {
    while (auto key = decoder.next(now)) keys.push_back(*key);
  };
  for (const auto& piece : pieces) {
    // A decision due at or before the next arrival is taken first, at its own time. For example,
    // with ESC at 0 ms and x at 30 ms, the due time is 30 ms, which is at or before 30, so ESC
    // comes out alone and x becomes a key of its own.
    if (auto due = decoder.decision_due(); due && *due <= start + piece.at) take(*due);
    decoder.feed(piece.bytes, start + piece.at);
    // Keys that the new bytes complete are taken at their arrival time.
    take(start + piece.at);
  }
  // A final take at read_at decides whatever is still held by then.
  take(start + read_at);
  return keys;
}

TEST(KeyDecoder, BytesAndTheirTimingGiveKeys) {
  const Key up{KeyKind::kUp}, down{KeyKind::kDown}, esc{KeyKind::kEscape}, ctrl_c{KeyKind::kCtrlC},
      enter{KeyKind::kEnter}, backspace{KeyKind::kBackspace}, other{KeyKind::kOther};
  auto ch = [](char32_t c) { return Key{KeyKind::kChar, c}; };
  struct Case {
    const char* name;
    std::vector<TimedBytes> pieces;
    Clock::duration read_at;
    std::vector<Key> keys;
  };
  // The timing cases turn on 30 ms after the last byte: at 29 ms a lone ESC is still held, and at
  // 30 ms it is a key. The x at 5 ms comes within the wait, so it makes Alt with x, which decodes
  // as kOther.
  const Case cases[] = {
      {"letters", {{"qkjQ", 0ms}}, 0ms, {ch('q'), ch('k'), ch('j'), ch('Q')}},
      {"Enter, Backspace, Ctrl+C",
       {{"\r\n\x7f\x08\x03", 0ms}},
       0ms,
       {enter, enter, backspace, backspace, ctrl_c}},
      {"other control keys stay characters", {{"\t\x01", 0ms}}, 0ms, {ch('\t'), ch(1)}},
      {"arrows, both forms", {{"\x1b[A\x1b[B\x1bOA\x1bOB", 0ms}}, 0ms, {up, down, up, down}},
      {"arrow split across reads", {{"\x1b", 0ms}, {"[", 1ms}, {"B", 2ms}}, 2ms, {down}},
      {"arrow whose rest comes within 30 ms", {{"\x1b", 0ms}, {"[A", 29ms}}, 29ms, {up}},
      {"lone Esc waits", {{"\x1b", 0ms}}, 29ms, {}},
      {"lone Esc after 30 ms", {{"\x1b", 0ms}}, 30ms, {esc}},
      {"a key 30 ms after Esc is a key of its own",
       {{"\x1b", 0ms}, {"x", 30ms}},
       30ms,
       {esc, ch('x')}},
      {"bytes of a sequence that come late are keys of their own",
       {{"\x1b", 0ms}, {"[A", 45ms}},
       45ms,
       {esc, ch('['), ch('A')}},
      {"a key right after Esc is Alt with the key", {{"\x1b", 0ms}, {"x", 5ms}}, 60ms, {other}},
      {"Esc then a sequence", {{"\x1b\x1b[A", 0ms}}, 0ms, {esc, up}},
      {"other sequences swallowed whole",
       {{"\x1b[1;5C\x1b[200~x\x1b]11;rgb:0/0/0\x07\x1bOPq", 0ms}},
       0ms,
       {other, other, ch('x'), other, other, ch('q')}},
      {"unfinished sequence dropped after 30 ms", {{"\x1b[12", 0ms}}, 30ms, {other}},
      {"a sequence cut short by the next one",
       {{"\x1b[12\x1b[A\x1b]11;rgb:0/0/0\x1b\\", 0ms}},
       0ms,
       {other, up, other}},
      {"unfinished sequence held", {{"\x1b[12", 0ms}}, 5ms, {}},
      {"a sequence that never ends is dropped at its cap",
       {{"\x1b]" + std::string(5000, 'x'), 0ms}, {"q", 1ms}},
       1ms,
       {other, ch('q')}},
      {"UTF-8 character in pieces", {{"\xc3", 0ms}, {"\xa9", 1ms}}, 1ms, {ch(U'é')}},
      {"bad UTF-8", {{"\xff", 0ms}, {"\xc3q", 1ms}}, 1ms, {other, other, ch('q')}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decode(c.pieces, c.read_at), c.keys);
  }
}

TEST(KeyDecoder, DecisionIsDueOnlyWhileAKeyIsUnfinished) {
  const Clock::time_point t{};
  KeyDecoder decoder;
  EXPECT_EQ(decoder.decision_due(), std::nullopt) << "nothing held";
  decoder.feed("\x1b", t);
  // Due 30 ms after the last byte fed.
  EXPECT_EQ(decoder.decision_due(), t + 30ms);
  decoder.feed("[", t + 10ms);
  EXPECT_EQ(decoder.decision_due(), t + 40ms) << "the wait starts again with each byte";
  decoder.feed("Ay", t + 11ms);
  EXPECT_EQ(decoder.decision_due(), std::nullopt) << "a whole key is ready";
  EXPECT_EQ(decoder.next(t + 11ms), Key{KeyKind::kUp});
  // take_pending hands back the unread byte and leaves nothing pending.
  EXPECT_EQ(decoder.take_pending(), "y");
  EXPECT_EQ(decoder.pending(), 0u);
  // With nothing held, no key comes out however late next is asked.
  EXPECT_EQ(decoder.next(t + 1s), std::nullopt);
}

}  // namespace
}  // namespace kiv::console
