#pragma once
// Relayed requests: a request that the hub relays to the daemon, and the answer frame that goes
// back for it. Where the request runs (a worker) is the connection's business.

#include <optional>
#include <stop_token>
#include <string>

#include "relay/src/messages.hpp"
#include "relay/src/relay.hpp"

namespace kiv::relay {

/// The answer frame to a request turned away because kMaxRequestsInFlight run already: 503,
/// "unavailable". None when it cannot be encoded.
std::optional<std::string> busy_answer(std::string id);

/// Runs `request` through the handler and gives the frame of its answer. The answer carries the
/// request's id whatever the handler put there; a handler that throws or gives status 0 is
/// answered 500. None when the answer cannot be encoded.
std::optional<std::string> answer_relayed_request(RelayHandler& handler, RelayRequest request,
                                                  std::stop_token cancel);

}  // namespace kiv::relay
