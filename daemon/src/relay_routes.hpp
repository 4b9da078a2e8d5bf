#pragma once
// The routes of the requests that the hub relays to the daemon: "/healthz", "/v1/status" and
// "/v1/terms", answered with compact JSON whose keys are in byte order.

#include <nlohmann/json.hpp>

#include "relay/src/messages.hpp"

namespace kiv::daemon {

struct Daemon;

/// The answer to `request`: 404 for an unknown path (whatever the method), 405 for a method
/// other than GET on a known one, else 200 with the route's document.
relay::RelayResponse route_relayed_request(Daemon& daemon, const relay::RelayRequest& request);

/// The 503 answer once the daemon state is gone.
relay::RelayResponse unavailable_response(const relay::RelayRequest& request);

/// An answer with the request's id, the JSON content type and `body` written compactly.
relay::RelayResponse json_response(const relay::RelayRequest& request, std::int32_t status,
                                   const nlohmann::json& body);

}  // namespace kiv::daemon
