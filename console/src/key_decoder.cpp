/*
 * Holds raw console bytes and cuts them into keys. feed() appends bytes and stamps the time.
 * complete_length() measures the key at the front: an escape sequence as first_piece reads it,
 * otherwise one UTF-8 character. next() takes that key off and classifies it. A key that is still
 * unfinished waits until kEscWait has passed since the last feed, and decision_due() reports that
 * moment so a reader can sleep until then.
 */
#include "console/src/key_decoder.hpp"

#include "base/src/utf8.hpp"
#include "console/src/sequence_scanner.hpp"
#include "console/src/vt.hpp"

namespace kiv::console {
namespace {

constexpr char kCtrlC = '\x03';
constexpr char kBackspace = '\x08';
constexpr char kDelete = '\x7f';
// An escape sequence still unfinished at this length is junk: it is dropped without waiting.
constexpr std::size_t kLongestKeySequence = 4096;

// Judges by the lead byte alone: 0xF0 and above counts 4, 0xE0 counts 3, 0xC0 counts 2, and ASCII
// or a stray continuation byte counts 1.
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
  // Both callers check that pending_ is not empty first. A sequence that is whole, cut short or
  // cancelled gives its own length. An open one waits, unless it has reached kLongestKeySequence,
  // in which case all of it becomes one key.
  if (s[0] == kEsc) {
    const Piece sequence = first_piece(s);
    if (sequence.end != SequenceEnd::kOpen) return sequence.bytes.size();
    return s.size() >= kLongestKeySequence ? s.size() : 0;
  }
  const std::size_t want = expected_utf8_length(static_cast<unsigned char>(s[0]));
  // A byte that cannot continue the character ends it early: the lead byte goes alone.
  for (std::size_t i = 1; i < s.size() && i < want; ++i) {
    // E2 41 gives 1, because 0x41 is not a continuation byte, so only the lead byte is taken.
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return 1;
  }
  // E2 82 returns 0 and waits for a third byte.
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
    // An unfinished key is decided only once kEscWait has passed since the last feed.
    if (now - last_input_ < kEscWait) return std::nullopt;
    // Nothing more came: a lone ESC is the key, anything else unfinished is dropped.
    length = pending_.size() == 1 && pending_[0] == kEsc ? 1 : pending_.size();
  }
  const std::string taken = pending_.substr(0, length);
  pending_.erase(0, length);

  if (taken.size() == 1 && taken[0] == kEsc) return Key{KeyKind::kEscape};
  if (taken == kKeyUp || taken == kKeyUpApplication) return Key{KeyKind::kUp};
  if (taken == kKeyDown || taken == kKeyDownApplication) return Key{KeyKind::kDown};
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
  // A lone lead byte, a non-escape byte left over, or a decided fragment falls to kOther. Only
  // text that base::utf8_sequence_length measures as one whole character is decoded.
  if (taken[0] != kEsc && base::utf8_sequence_length(taken, 0) == taken.size()) {
    return Key{KeyKind::kChar, base::decode_utf8(taken)};
  }
  return Key{KeyKind::kOther};
}

}  // namespace kiv::console
