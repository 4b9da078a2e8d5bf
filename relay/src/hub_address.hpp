#pragma once
// Which hub addresses the node connects to: the one check that the relay, `kiv node pair` and
// `kiv onboard` apply, so that a stored address is never one that the relay refuses.

#include <expected>
#include <string>
#include <string_view>

namespace kiv::relay {

/// A hub address that passed the check, split as the connection needs it.
struct HubAddress {
  bool tls = false;
  std::string host;         // to resolve: a name or an address, without brackets
  std::string port;         // decimal; 80 for ws and 443 for wss when the URL gives none
  std::string host_header;  // the URL's host and port as the Host header carries them
  std::string target;       // path (at least "/") and query
  bool operator==(const HubAddress&) const = default;
};

/// Checks `url` as a hub address: an absolute URL with the scheme exactly "wss", or "ws" to a
/// loopback host only (base::is_loopback_host); a host, no user name or password, a port of
/// 1 to 65535 when one is given. A refusal is the whole text, "bad hub url: {}".
std::expected<HubAddress, std::string> check_hub_address(std::string_view url);

}  // namespace kiv::relay
