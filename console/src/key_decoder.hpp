#pragma once
// KeyDecoder: console input bytes (raw mode) to keys, for the dashboard and the prompts.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace kiv::console {

/// What a key is. Every escape sequence other than the arrows, and every byte that is not a
/// whole character, is kOther: it is taken from the input and does nothing.
enum class KeyKind { kChar, kEnter, kBackspace, kUp, kDown, kEscape, kCtrlC, kOther };

/// One key press; `ch` is the character of a kChar key (a control character stays kChar, so
/// each user decides what it means).
struct Key {
  KeyKind kind = KeyKind::kOther;
  char32_t ch = 0;
  bool operator==(const Key&) const = default;
};

/// Turns input bytes into keys. An escape sequence may arrive in pieces: an ESC, or an
/// unfinished sequence, is held until more bytes come or 30 ms pass without any; a lone ESC
/// then is the Esc key, and an unfinished sequence is dropped. Sequences are read as
/// SequenceScanner reads them. Enter is CR or LF, Backspace is DEL or BS, Ctrl+C is ETX.
///
/// Feed bytes as they arrive. While bytes are held, wait for more only until decision_due();
/// then ask next() before feeding anything else, so that later bytes do not join the held ones.
class KeyDecoder {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr auto kEscWait = std::chrono::milliseconds(30);

  /// Adds bytes read from the console at `now`.
  void feed(std::string_view bytes, Clock::time_point now);
  /// The next key, if one is complete at `now`.
  std::optional<Key> next(Clock::time_point now);
  /// When the held, unfinished key is decided without more input; nothing while no key is
  /// unfinished (nothing held, or next() has a whole key to give).
  std::optional<Clock::time_point> decision_due() const;
  /// Bytes held, not yet given out as keys.
  std::size_t pending() const { return pending_.size(); }
  /// Hands back the bytes held (for a later reader of the same input) and forgets them.
  std::string take_pending() { return std::exchange(pending_, {}); }

 private:
  /// Length of the complete key at the front of `pending_`; 0 while it is unfinished.
  std::size_t complete_length() const;

  std::string pending_;
  Clock::time_point last_input_{};
};

}  // namespace kiv::console
