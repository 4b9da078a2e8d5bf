#include "base/src/console_keys.hpp"

#include "base/src/utf8.hpp"

namespace kiv::base {
namespace {

constexpr char kEscape = '\x1b';
constexpr char kCtrlC = '\x03';
constexpr char kBackspace = '\x08';
constexpr char kDelete = '\x7f';
// An escape sequence still unfinished at this length is junk: it is dropped without waiting.
constexpr std::size_t kLongestSequence = 4096;

bool in(char c, int low, int high) {
  const auto u = static_cast<unsigned char>(c);
  return u >= low && u <= high;
}

// Length of the control sequence ESC [ params intermediates final in `s`; 0 if unfinished.
std::size_t csi_length(std::string_view s) {
  for (std::size_t i = 2; i < s.size(); ++i) {
    if (in(s[i], 0x40, 0x7E)) return i + 1;  // the final byte
    if (!in(s[i], 0x20, 0x3F)) return i;     // not part of a sequence: it ends before
  }
  return 0;
}

// Length of a string sequence (ESC ] ..., ESC P ...) ended by BEL or ESC \; 0 if unfinished.
std::size_t string_sequence_length(std::string_view s) {
  for (std::size_t i = 2; i < s.size(); ++i) {
    if (s[i] == '\x07') return i + 1;
    if (s[i] == kEscape && i + 1 < s.size() && s[i + 1] == '\\') return i + 2;
  }
  return 0;
}

std::size_t expected_utf8_length(unsigned char lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

}  // namespace

void KeyDecoder::feed(std::string_view bytes, Clock::time_point now) {
  if (bytes.empty()) return;
  pending_.append(bytes);
  last_input_ = now;
}

std::size_t KeyDecoder::complete_length() const {
  const std::string_view s = pending_;
  if (s[0] == kEscape) {
    std::size_t length = 0;
    if (s.size() == 1) return 0;
    switch (s[1]) {
      case '[': length = csi_length(s); break;
      case 'O': length = s.size() >= 3 ? 3 : 0; break;
      case ']':
      case 'P':
      case '_':
      case '^': length = string_sequence_length(s); break;
      case kEscape: return 1;  // the first ESC stands alone
      default: return 2;       // Alt with a key
    }
    return length == 0 && s.size() >= kLongestSequence ? s.size() : length;
  }
  const std::size_t want = expected_utf8_length(static_cast<unsigned char>(s[0]));
  // A byte that cannot continue the character ends it early: the lead byte goes alone.
  for (std::size_t i = 1; i < s.size() && i < want; ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return 1;
  }
  return s.size() < want ? 0 : want;
}

std::optional<KeyDecoder::Clock::time_point> KeyDecoder::decision_due() const {
  if (pending_.empty() || complete_length() != 0) return std::nullopt;
  return last_input_ + kEscWait;
}

std::optional<Key> KeyDecoder::next(Clock::time_point now) {
  if (pending_.empty()) return std::nullopt;
  std::size_t length = complete_length();
  if (length == 0) {
    if (now - last_input_ < kEscWait) return std::nullopt;
    // Nothing more came: a lone ESC is the key, anything else unfinished is dropped.
    length = pending_.size() == 1 && pending_[0] == kEscape ? 1 : pending_.size();
  }
  const std::string taken = pending_.substr(0, length);
  pending_.erase(0, length);

  if (taken == "\x1b") return Key{KeyKind::kEsc};
  if (taken == "\x1b[A" || taken == "\x1bOA") return Key{KeyKind::kUp};
  if (taken == "\x1b[B" || taken == "\x1bOB") return Key{KeyKind::kDown};
  if (taken.size() == 1) {
    switch (taken[0]) {
      case kCtrlC: return Key{KeyKind::kCtrlC};
      case '\r':
      case '\n': return Key{KeyKind::kEnter};
      case kBackspace:
      case kDelete: return Key{KeyKind::kBackspace};
      default: break;
    }
  }
  if (taken[0] != kEscape && utf8_sequence_length(taken, 0) == taken.size()) {
    return Key{KeyKind::kChar, decode_utf8(taken)};
  }
  return Key{KeyKind::kOther};
}

}  // namespace kiv::base
