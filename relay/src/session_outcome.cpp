#include "relay/src/session_outcome.hpp"

#include <fmt/format.h>

namespace kiv::relay {

SessionOutcome lost(std::string reason, bool established) {
  return {established ? SessionOutcome::Kind::kDropped : SessionOutcome::Kind::kFailed,
          std::move(reason)};
}

bool is_valid_close_code(std::uint16_t code) {
  return (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1013) ||
         (code >= 3000 && code <= 4999);
}

SessionOutcome close_outcome(std::uint16_t code, std::string_view reason, bool established) {
  switch (code) {
    case 1012:
      return lost("another connection of this node replaced this one", established);
    case 4403:
      return {SessionOutcome::Kind::kRefused,
              fmt::format("the hub revoked this node ({}); pair it again", reason)};
    case 4408:
      return lost("the hub lost this node's heartbeat", established);
    default:
      if (reason.empty()) return lost(fmt::format("the hub closed the connection ({})", code), established);
      return lost(fmt::format("the hub closed the connection ({}: {})", code, reason), established);
  }
}

}  // namespace kiv::relay
