#pragma once
// The kiv.protocol.v1 messages that the node and the hub exchange: plain value types in field
// order. A RelayFrame holds at most one of them.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace kiv::relay {

/// The state of a node at the hub.
enum class NodeStatus : std::int32_t {
  kUnspecified = 0,
  kPending = 1,
  kApproved = 2,
  kRevoked = 3
};

/// Whether an event's content is trusted.
enum class Taint : std::int32_t { kUnspecified = 0, kTrusted = 1, kUntrusted = 2 };

/// What kind of party a principal is.
enum class PrincipalKind : std::int32_t {
  kUnspecified = 0,
  kHuman = 1,
  kDevice = 2,
  kNode = 3,
  kVyr = 4,
  kPlugin = 5,
  kConnector = 6,
  kExternalAgent = 7,
  kService = 8,
};

using Headers = std::map<std::string, std::string>;

/// Who asks, as the hub vouches for it.
struct Principal {
  PrincipalKind kind = PrincipalKind::kUnspecified;
  std::string id{};
  std::string account{};
  std::string on_behalf_of{};
  std::string delegation{};
  bool operator==(const Principal&) const = default;
};

/// The node's first frame on every connection.
struct RelayHello {
  std::string os{};
  std::string arch{};
  std::string version{};
  std::string name{};
  std::vector<std::string> providers{};
  bool operator==(const RelayHello&) const = default;
};

/// The hub completed a pairing and issued the node's credentials.
struct RelayPaired {
  std::string hub_id{};
  std::string node_id{};
  std::string node_token{};
  NodeStatus status = NodeStatus::kUnspecified;
  bool operator==(const RelayPaired&) const = default;
};

/// The hub accepted the connection.
struct RelayConnected {
  std::string hub_id{};
  std::string node_id{};
  NodeStatus status = NodeStatus::kUnspecified;
  bool operator==(const RelayConnected&) const = default;
};

/// The hub's heartbeat.
struct RelayPing {
  std::int64_t at = 0;
  std::int64_t every_ms = 0;
  bool operator==(const RelayPing&) const = default;
};

/// The node's answer to a heartbeat, echoing its `at`.
struct RelayPong {
  std::int64_t at = 0;
  bool operator==(const RelayPong&) const = default;
};

/// A request that the hub relays to the node.
struct RelayRequest {
  std::string id{};
  std::string method{};
  std::string path{};
  Headers headers{};
  std::string body{};  // octets
  std::optional<Principal> principal{};
  bool operator==(const RelayRequest&) const = default;
};

/// The node's answer to a relayed request.
struct RelayResponse {
  std::string id{};
  std::int32_t status = 0;
  Headers headers{};
  std::string body{};  // octets
  bool operator==(const RelayResponse&) const = default;
};

/// The hub ends the connection.
struct RelayClose {
  std::int32_t code = 0;
  std::string reason{};
  bool operator==(const RelayClose&) const = default;
};

/// An account event; part of the message set, neither sent nor read by the node.
struct RelayEvent {
  std::string id{};
  std::string type{};
  std::string account{};
  std::optional<Principal> principal{};
  std::string trace_id{};
  std::string module{};
  Taint taint = Taint::kUnspecified;
  std::string hlc{};
  std::int64_t at = 0;
  std::string payload{};  // octets
  std::string content_type{};
  bool operator==(const RelayEvent&) const = default;
};

using RelayFrameKind =
    std::variant<std::monostate, RelayHello, RelayPaired, RelayConnected, RelayPing, RelayPong,
                 RelayRequest, RelayResponse, RelayClose, RelayEvent>;

/// The envelope of every WebSocket text message: one kind of frame, or none.
struct RelayFrame {
  RelayFrameKind kind;
  bool operator==(const RelayFrame&) const = default;
};

}  // namespace kiv::relay
