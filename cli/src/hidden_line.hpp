#pragma once
// HiddenLine: the line editing of a prompt that shows nothing, fed the console's raw bytes.

#include <cstddef>
#include <string>
#include <string_view>

namespace kiv::cli {

/// Collects a line typed at a raw console: Enter (CR or LF) ends it, Ctrl+C cancels it,
/// Backspace (DEL or BS) removes the last character (code point), escape sequences of other
/// keys are swallowed whole, other control keys are passed over, and the line stops growing at
/// `kMaxLineBytes`.
class HiddenLine {
 public:
  /// Where the line stands after a byte.
  enum class State { kTyping, kEnded, kCancelled };

  /// Takes the next byte; once ended or cancelled, further bytes change nothing.
  State feed(char byte);
  /// feed() for each byte until the line ends or is cancelled.
  State feed(std::string_view bytes);

  State state() const { return state_; }
  const std::string& text() const { return text_; }

  /// A typed line holds at most this many bytes; more is dropped.
  static constexpr std::size_t kMaxLineBytes = 64 * 1024;

 private:
  /// Where an escape sequence stands: none, after ESC, inside CSI ("ESC ["), after "ESC O".
  enum class Escape { kNone, kStarted, kCsi, kSs3 };
  void remove_last_character();

  State state_ = State::kTyping;
  Escape escape_ = Escape::kNone;
  std::string text_;
};

}  // namespace kiv::cli
