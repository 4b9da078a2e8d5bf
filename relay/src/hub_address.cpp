#include "relay/src/hub_address.hpp"

#include <charconv>
#include <cstdint>

#include <fmt/format.h>
#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>

#include "base/src/loopback_host.hpp"

namespace kiv::relay {
namespace {

namespace urls = boost::urls;

/// The host as the resolver gets it; IPv6 addresses in their one canonical spelling.
std::string resolvable_host(const urls::url_view& url) {
  if (url.host_type() == urls::host_type::ipv6) return url.host_ipv6_address().to_string();
  return url.host_address();
}

/// Whether plain ws:// may go to `url`'s host. An IPv6 address is judged in its canonical
/// spelling; a name as written, so that an escaped "localhost" does not pass.
bool is_loopback(const urls::url_view& url) {
  if (url.host_type() == urls::host_type::ipv6) return base::is_loopback_host(resolvable_host(url));
  return base::is_loopback_host(std::string_view(url.encoded_host()));
}

/// Decimal digits (as the URL grammar allows them) that name a port: 1 to 65535.
bool is_port_number(std::string_view digits) {
  std::uint16_t port = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
  return ec == std::errc{} && end == digits.data() + digits.size() && port != 0;
}

std::unexpected<std::string> bad(std::string_view why) {
  return std::unexpected(fmt::format("bad hub url: {}", why));
}

}  // namespace

std::expected<HubAddress, std::string> check_hub_address(std::string_view text) {
  auto parsed = urls::parse_uri(text);
  if (!parsed) return bad(parsed.error().message());
  const urls::url_view& url = *parsed;
  HubAddress address;
  const auto scheme = url.scheme();
  if (scheme == "wss") {
    address.tls = true;
  } else if (scheme != "ws") {
    return bad(fmt::format("the scheme must be wss (or ws to this machine), not {}",
                           std::string_view(scheme)));
  }
  if (url.encoded_host().empty()) return bad("no host");
  // Boost.URL 1.81 reads "127.0.0.1.example" as the address 127.0.0.1 followed by the path
  // ".example": a path that does not start with "/" means the host was cut short.
  if (!url.encoded_path().empty() && !url.encoded_path().starts_with('/')) {
    return bad(fmt::format("cannot tell the host of {}", text));
  }
  // The node never sends a user name or password, and "127.0.0.1@host" hides which host is meant.
  if (url.has_userinfo()) return bad("a hub address names no user or password");
  if (url.has_port() && !url.port().empty() && !is_port_number(url.port())) {
    return bad(fmt::format("the port must be 1 to 65535, not {}", std::string_view(url.port())));
  }
  if (!address.tls && !is_loopback(url)) {
    return bad("ws:// sends the node's credentials unencrypted; use wss://");
  }
  address.host = resolvable_host(url);
  address.port = url.has_port() && !url.port().empty() ? std::string(url.port())
                                                       : (address.tls ? "443" : "80");
  address.host_header = std::string(url.encoded_host_and_port());
  address.target = url.encoded_path().empty() ? "/" : std::string(url.encoded_path());
  if (url.has_query()) address.target += "?" + std::string(url.encoded_query());
  return address;
}

}  // namespace kiv::relay
