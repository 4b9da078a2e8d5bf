#pragma once
// SessionOutcome: how one connection attempt to the hub ended, and the hub's close codes.

#include <cstdint>
#include <string>
#include <string_view>

namespace kiv::relay {

/// How one connection attempt ended and what the loop does next.
struct SessionOutcome {
  enum class Kind {
    kStop,     // told to stop: the relay ends quietly
    kFailed,   // before the hub accepted the node: retry, the attempt counter goes on
    kDropped,  // after the hub accepted the node: retry from the first delay
    kRefused,  // the hub refused the node: the relay ends for good
  };
  Kind kind = Kind::kStop;
  std::string reason;
  bool operator==(const SessionOutcome&) const = default;
};

/// Failed, or Dropped when the connection had been established.
SessionOutcome lost(std::string reason, bool established);

/// Whether a Close may carry `code`: 1000-1003, 1007-1013 and 3000-4999. The rest are never
/// sent (1004-1006, 1015), not assigned (1014, 1016-2999) or outside the range (0-999, 5000 up).
bool is_valid_close_code(std::uint16_t code);

/// The outcome of a Close from the hub (a WebSocket Close or a "close" frame).
SessionOutcome close_outcome(std::uint16_t code, std::string_view reason, bool established);

}  // namespace kiv::relay
