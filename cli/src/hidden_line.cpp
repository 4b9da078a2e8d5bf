/*
 * Implements HiddenLine as a small state machine over raw console bytes. The escape state swallows
 * the rest of a key's escape sequence before any byte counts as text. The line state freezes once
 * Enter or Ctrl+C arrives.
 */
#include "cli/src/hidden_line.hpp"

namespace kiv::cli {

constexpr char kCtrlC = 0x03;
constexpr char kBackspace = 0x08;
constexpr char kEsc = 0x1b;
constexpr char kDelete = 0x7f;

static bool is_utf8_continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

void HiddenLine::remove_last_character() {
  while (!text_.empty() && is_utf8_continuation(text_.back())) text_.pop_back();
  if (!text_.empty()) text_.pop_back();
}

HiddenLine::State HiddenLine::feed(char byte) {
  if (state_ != State::kTyping) return state_;
  const auto value = static_cast<unsigned char>(byte);
  switch (escape_) {
    case Escape::kStarted:
      // After ESC, "[" opens a CSI and "O" an SS3; any other byte ends the sequence and is dropped
      // along with it.
      escape_ = byte == '[' ? Escape::kCsi : byte == 'O' ? Escape::kSs3 : Escape::kNone;
      return state_;
    case Escape::kCsi:
      // Parameters and intermediates run until the final byte, "@" to "~".
      if (value >= 0x40 && value <= 0x7e) escape_ = Escape::kNone;
      return state_;
    case Escape::kSs3:
      // An SS3 sequence has a single byte after "ESC O", so it ends here.
      escape_ = Escape::kNone;
      return state_;
    case Escape::kNone:
      break;
  }
  if (byte == '\r' || byte == '\n') {
    state_ = State::kEnded;
  } else if (byte == kCtrlC) {
    state_ = State::kCancelled;
  } else if (byte == kBackspace || byte == kDelete) {
    remove_last_character();
  } else if (byte == kEsc) {
    escape_ = Escape::kStarted;
  } else if (value >= 0x20 && text_.size() < kMaxLineBytes) {
    text_.push_back(byte);
  }
  return state_;
}

HiddenLine::State HiddenLine::feed(std::string_view bytes) {
  for (char byte : bytes) {
    // Bytes after the one that ended or cancelled the line are left unread.
    if (feed(byte) != State::kTyping) break;
  }
  return state_;
}

}  // namespace kiv::cli
