#pragma once
// What the node does with each frame the hub sends: complete a pairing, mark the link
// connected, answer heartbeats, start relayed requests, or end the connection.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "relay/src/hub_request.hpp"
#include "relay/src/messages.hpp"
#include "relay/src/session_outcome.hpp"

namespace kiv::relay {

/// The hub's ping interval until it names one, and the range a named one is held to (the
/// least is the relay's setting; this is its usual value).
inline constexpr std::int64_t kDefaultPingIntervalMs = 20'000;
inline constexpr std::int64_t kMinPingIntervalMs = 1'000;
inline constexpr std::int64_t kMaxPingIntervalMs = 600'000;

/// The state of one connection that frames may change.
struct LinkState {
  NodeCredentials credentials;  // the relay's copy; a pairing replaces it for later connections
  bool established = false;     // the hub sent "connected" or "paired" on this connection
  std::int64_t ping_interval_ms = kDefaultPingIntervalMs;
  std::int64_t min_ping_interval_ms = kMinPingIntervalMs;  // fixed: the least a hub may ask for
};

/// The effects that a frame may have beyond the LinkState; the connection implements them.
class DispatchTarget {
 public:
  virtual ~DispatchTarget() = default;
  virtual void log(std::string_view level, std::string_view message, nlohmann::json fields) = 0;
  virtual void mark_connected(const std::string& node_id) = 0;
  /// Queues a text message for the hub; a message that cannot be queued is dropped.
  virtual void send(std::string message) = 0;
  virtual void start_request(RelayRequest request) = 0;
  /// Stores a completed pairing (the handler's `paired`).
  virtual void store_pairing(const std::string& hub_id, const std::string& node_id,
                             const std::string& node_token) = 0;
};

/// Acts on one parsed hub message; gives the outcome that ends the connection, or none.
std::optional<SessionOutcome> dispatch_hub_frame(const nlohmann::json& frame, LinkState& state,
                                                 DispatchTarget& target);

}  // namespace kiv::relay
