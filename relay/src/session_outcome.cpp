/*
 * Maps how a hub connection ended to a SessionOutcome. The revocation code refuses the node for
 * good, and every other code becomes Failed or Dropped, depending on whether the link was
 * established. The reason text names the code, and the hub's reason when one was given.
 */
#include "relay/src/session_outcome.hpp"

#include <fmt/format.h>

#include "relay/src/status_codes.hpp"

namespace kiv::relay {

SessionOutcome lost(std::string reason, bool established) {
  return {established ? SessionOutcome::Kind::kDropped : SessionOutcome::Kind::kFailed,
          std::move(reason)};
}

bool is_valid_close_code(std::uint16_t code) {
  using namespace close_code;
  // There are three ranges, 1000-1003, 1007-1013 and 3000-4999, so a code such as 1005 or 2000
  // falls in none of them.
  return (code >= kNormal && code <= kUnsupportedData) ||
         (code >= kInvalidPayload && code <= kTryAgainLater) ||
         (code >= kFirstRegistered && code <= kLastPrivate);
}

SessionOutcome close_outcome(std::uint16_t code, std::string_view reason, bool established) {
  switch (code) {
    case close_code::kServiceRestart:
      return lost("another connection of this node replaced this one", established);
    case close_code::kRevoked:
      return {SessionOutcome::Kind::kRefused,
              fmt::format("the hub revoked this node ({}); pair it again", reason)};
    case close_code::kHeartbeatLost: return lost("the hub lost this node's heartbeat", established);
    default:
      if (reason.empty())
        return lost(fmt::format("the hub closed the connection ({})", code), established);
      return lost(fmt::format("the hub closed the connection ({}: {})", code, reason), established);
  }
}

}  // namespace kiv::relay
