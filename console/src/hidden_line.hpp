#pragma once
// HiddenLine: the line editing of a prompt that shows nothing, fed the console's keys.

#include <cstddef>
#include <string>

#include "console/src/key_decoder.hpp"

namespace kiv::console {

/// Collects a line typed at a raw console: Enter ends it, Ctrl+C cancels it, Backspace removes
/// the last character (code point), printable characters are added, and every other key (Esc,
/// arrows, other escape sequences, control characters) is passed over. The line stops growing
/// at `kMaxLineBytes`.
class HiddenLine {
 public:
  /// Where the line stands after a key.
  enum class State { kTyping, kEnded, kCancelled };

  /// Takes the next key; once ended or cancelled, further keys change nothing.
  State apply(const Key& key);

  State state() const { return state_; }
  const std::string& text() const { return text_; }

  /// A typed line holds at most this many bytes; more is dropped.
  static constexpr std::size_t kMaxLineBytes = 64 * 1024;

 private:
  void remove_last_character();

  State state_ = State::kTyping;
  std::string text_;
};

}  // namespace kiv::console
