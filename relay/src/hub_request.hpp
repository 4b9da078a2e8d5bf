#pragma once
// The WebSocket handshake that the node opens to its hub: where to connect and which headers
// prove who it is.

#include <expected>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "relay/src/hub_address.hpp"

namespace kiv::relay {

/// A node that is not paired yet: it presents the one-time pair code.
struct Pairing {
  std::string pair_code;
  bool operator==(const Pairing&) const = default;
};

/// A paired node: it presents the node id and token that the hub issued.
struct Paired {
  std::string node_id;
  std::string node_token;
  bool operator==(const Paired&) const = default;
};

using NodeCredentials = std::variant<Pairing, Paired>;

/// Header limits: longer values are refused before anything is sent.
inline constexpr std::size_t kMaxNodeNameBytes = 255;
inline constexpr std::size_t kMaxPairCodeBytes = 64;
inline constexpr std::size_t kMaxTokenBytes = 4096;

/// Everything the connection needs to open the hub's WebSocket.
struct HubRequest {
  HubAddress address;
  std::vector<std::pair<std::string, std::string>> headers;  // added after the upgrade headers
  bool operator==(const HubRequest&) const = default;
};

/// The handshake for `hub_url` with the credentials and the node name (empty: none). Errors:
/// those of check_hub_address and "header {} has characters that cannot be sent" / "header {} is
/// too long".
std::expected<HubRequest, std::string> build_hub_request(const std::string& hub_url,
                                                         const NodeCredentials& credentials,
                                                         const std::string& name);

}  // namespace kiv::relay
