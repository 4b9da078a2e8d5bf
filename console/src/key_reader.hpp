#pragma once
// KeyReader: the keys typed at a raw console, read from standard input and decoded with the
// 30 ms rule that tells a lone Esc from the start of an escape sequence.

#include <chrono>
#include <expected>
#include <optional>
#include <string>

#include "console/src/key_decoder.hpp"
#include "platform/src/os_error.hpp"

namespace kiv::console {

/// Reads standard input and gives it out one key at a time. Whenever the bytes read so far
/// end in an unfinished key (a lone ESC, half a sequence), it waits up to 30 ms for the rest,
/// even past the caller's deadline, so that neither a split sequence nor a lone Esc is misread.
class KeyReader {
 public:
  using Clock = std::chrono::steady_clock;

  /// Starts with `unread`: bytes an earlier reader took from standard input but did not use.
  explicit KeyReader(std::string unread = {});

  /// The next key, waiting for input until `deadline` (none: as long as it takes). Nothing
  /// when the deadline passed first, or at the end of input (see ended()).
  std::expected<std::optional<Key>, platform::OsError> next(
      std::optional<Clock::time_point> deadline);

  /// Standard input has ended and every key before its end was given out.
  bool ended() const { return ended_ && decoder_.pending() == 0; }

  /// Hands back the bytes read but not yet given out as keys, for a later reader.
  std::string take_unread() { return decoder_.take_pending(); }

 private:
  KeyDecoder decoder_;
  bool ended_ = false;
};

}  // namespace kiv::console
