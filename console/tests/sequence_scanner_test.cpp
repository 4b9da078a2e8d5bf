/*
 * Tests the sequence scanner three ways. Whole strings are split into text and sequence pieces
 * with first_piece. Bytes are fed one at a time to a SequenceScanner and each Step it gives is
 * checked. A control sequence's marker, parameters, intermediates and final byte are read,
 * together with whether it counts as a style sequence. Each expected list of pieces covers its
 * input in order with nothing left over, because the helper keeps cutting the next piece off the
 * front.
 */
#include "console/src/sequence_scanner.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kiv::console {
namespace {

/// A piece as the tables write it: "text:" or the sequence's kind and end, then its bytes.
std::string describe(const Piece& piece) {
  if (!piece.is_sequence) return "text:" + std::string(piece.bytes);
  // Indexed by the piece's kind as an integer, so the names must stay in the order of the kind's
  // enumerators; kEnds works the same way for the end.
  static constexpr const char* kKinds[] = {"esc", "csi", "ss3", "osc", "dcs", "string"};
  // The first entry is empty, so a sequence that ended normally shows only its kind, as in "csi:".
  static constexpr const char* kEnds[] = {"", " cancelled", " cut", " open"};
  return std::string(kKinds[static_cast<int>(piece.kind)]) + kEnds[static_cast<int>(piece.end)] +
         ":" + std::string(piece.bytes);
}

std::vector<std::string> pieces(std::string_view text) {
  std::vector<std::string> out;
  while (!text.empty()) {
    const Piece piece = first_piece(text);
    out.push_back(describe(piece));
    // The loop ends only because first_piece gives a non-empty piece for non-empty text; an empty
    // piece would repeat forever here.
    text.remove_prefix(piece.bytes.size());
  }
  return out;
}

TEST(SequenceScanner, SplitsTextAndSequences) {
  struct Case {
    const char* why;
    std::string bytes;
    std::vector<std::string> pieces;
  };
  // Each case names what it shows; the byte strings are split with adjacent literals where a hex
  // escape would otherwise swallow the letter after it, as in "\x1b" "c".
  const Case cases[] = {
      {"text alone", "plain é", {"text:plain é"}},
      {"a style between words", "a\x1b[1;31mb", {"text:a", "csi:\x1b[1;31m", "text:b"}},
      {"private mode, then an intermediate",
       "\x1b[?1049h\x1b[?2004$p",
       {"csi:\x1b[?1049h", "csi:\x1b[?2004$p"}},
      {"a control inside a control sequence stays in it", "\x1b[1\n2m", {"csi:\x1b[1\n2m"}},
      {"cursor keys in application form", "\x1bOA\x1bOPq", {"ss3:\x1bOA", "ss3:\x1bOP", "text:q"}},
      {"two bytes, or intermediates and one more",
       "\x1b"
       "c\x1bx\x1b(B\x1b#8",
       {"esc:\x1b"
        "c",
        "esc:\x1bx", "esc:\x1b(B", "esc:\x1b#8"}},
      {"Alt with a control key", "\x1b\x01", {"esc:\x1b\x01"}},
      {"operating-system command ended by BEL or ST",
       "\x1b]0;t\x07\x1b]8;;u\x1b\\",
       {"osc:\x1b]0;t\x07", "osc:\x1b]8;;u\x1b\\"}},
      {"only ST ends the other strings",
       "\x1bPq\x07#\x1b\\\x1b_G\x07\x1b\\",
       {"dcs:\x1bPq\x07#\x1b\\", "string:\x1b_G\x07\x1b\\"}},
      {"CAN cancels", "\x1b[6\x18n", {"csi cancelled:\x1b[6\x18", "text:n"}},
      {"SUB cancels a string", "\x1b]0;t\x1ax", {"osc cancelled:\x1b]0;t\x1a", "text:x"}},
      {"a lone ESC before a sequence", "\x1b\x1b[A", {"esc cut:\x1b", "csi:\x1b[A"}},
      {"a sequence cut short by the next", "\x1b[12\x1b[A", {"csi cut:\x1b[12", "csi:\x1b[A"}},
      {"a string cut short by the next", "\x1b]2;a\x1b[31m", {"osc cut:\x1b]2;a", "csi:\x1b[31m"}},
      {"a string cut short by a whole two-byte sequence",
       "\x1b]2;a\x1b"
       "c",
       {"osc cut:\x1b]2;a",
        "esc:\x1b"
        "c"}},
      {"unfinished at the end", "ok\x1b[12", {"text:ok", "csi open:\x1b[12"}},
      {"a string unfinished at its ESC", "\x1b]2;a\x1b", {"osc open:\x1b]2;a\x1b"}},
  };
  for (const auto& c : cases) {
    // Labels any failure below with the case's description.
    SCOPED_TRACE(c.why);
    EXPECT_EQ(pieces(c.bytes), c.pieces);
  }
}

// Bytes arrive in pieces of any size: fed one at a time, the scanner says where each sequence
// ends as soon as the byte that ends it comes.
TEST(SequenceScanner, SaysAtEachByteWhereItStands) {
  // Traced byte by byte: 'a' is text. ESC ] 1 and the next ESC are inside a string. The '[' after
  // that ESC is the only step with its second member set, where the table above shows a string cut
  // short by the next sequence. 'm' ends that control sequence. ESC [ 6 is inside it, and CAN
  // cancels it.
  const std::string bytes = "a\x1b]1\x1b[m\x1b[6\x18";
  const std::vector<Step> steps = {
      {ByteRole::kText},     {ByteRole::kSequence},  {ByteRole::kSequence},
      {ByteRole::kSequence}, {ByteRole::kSequence},  {ByteRole::kSequence, true},
      {ByteRole::kEnd},      {ByteRole::kSequence},  {ByteRole::kSequence},
      {ByteRole::kSequence}, {ByteRole::kCancelled},
  };
  SequenceScanner scanner;
  // Checked first so that steps[i] below is never read past its end.
  ASSERT_EQ(bytes.size(), steps.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(scanner.feed(bytes[i]), steps[i]);
  }
  // After the cancelling byte the scanner is back in text.
  EXPECT_FALSE(scanner.in_sequence());
}

TEST(SequenceScanner, ReadsTheParts) {
  struct Case {
    std::string sequence;
    char marker;
    std::string parameters, intermediates;
    char final_byte;
    bool style;
  };
  // A marker of 0 means none. Only a plain sequence ending in 'm' with no marker or intermediates
  // is a style here: "\x1b[>4;1m" ends in 'm' but is not one.
  const Case cases[] = {
      {"\x1b[?1049h", '?', "1049", "", 'h', false},
      {"\x1b[1;31m", 0, "1;31", "", 'm', true},
      {"\x1b[m", 0, "", "", 'm', true},
      {"\x1b[>4;1m", '>', "4;1", "", 'm', false},
      {"\x1b[?2004$p", '?', "2004", "$", 'p', false},
      {"\x1b[2K", 0, "2", "", 'K', false},
      {"\x1b[1 q", 0, "1", " ", 'q', false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.sequence));
    const ControlSequence parts = read_control_sequence(c.sequence);
    EXPECT_EQ(parts.marker, c.marker);
    EXPECT_EQ(parts.parameters, c.parameters);
    EXPECT_EQ(parts.intermediates, c.intermediates);
    EXPECT_EQ(parts.final_byte, c.final_byte);
    EXPECT_EQ(is_style_sequence(first_piece(c.sequence)), c.style);
  }
  // A style must be a finished control sequence: neither an unfinished one nor a string ending in
  // 'm' counts.
  EXPECT_FALSE(is_style_sequence(first_piece("\x1b[31"))) << "unfinished";
  EXPECT_FALSE(is_style_sequence(first_piece("\x1b]31m\x07"))) << "not a control sequence";
}

}  // namespace
}  // namespace kiv::console
