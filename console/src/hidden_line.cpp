/*
 * Applies decoded keys to a hidden prompt's line, which stays UTF-8 and within kMaxLineBytes.
 */
#include "console/src/hidden_line.hpp"

#include "base/src/utf8.hpp"
#include "console/src/char_width.hpp"

namespace kiv::console {

static bool is_utf8_continuation(char byte) {
  return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

void HiddenLine::remove_last_character() {
  while (!text_.empty() && is_utf8_continuation(text_.back())) text_.pop_back();
  if (!text_.empty()) text_.pop_back();
}

HiddenLine::State HiddenLine::apply(const Key& key) {
  if (state_ != State::kTyping) return state_;
  switch (key.kind) {
    case KeyKind::kEnter: state_ = State::kEnded; break;
    case KeyKind::kCtrlC: state_ = State::kCancelled; break;
    case KeyKind::kBackspace: remove_last_character(); break;
    case KeyKind::kChar: {
      if (is_control(key.ch)) break;
      std::string encoded;
      base::append_utf8(encoded, key.ch);
      // A character that would pass the cap is dropped whole, never split, so the text stays valid
      // UTF-8.
      if (text_.size() + encoded.size() <= kMaxLineBytes) text_ += encoded;
      break;
    }
    case KeyKind::kUp:
    case KeyKind::kDown:
    case KeyKind::kEscape:
    case KeyKind::kOther: break;
  }
  return state_;
}

}  // namespace kiv::console
