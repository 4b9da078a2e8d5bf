#include "relay/src/hub_request.hpp"

#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>
#include <fmt/format.h>

namespace kiv::relay {
namespace {

namespace urls = boost::urls;

bool is_loopback(const urls::url_view& url) {
  switch (url.host_type()) {
    case urls::host_type::ipv4:
      return (url.host_ipv4_address().to_uint() >> 24) == 127;
    case urls::host_type::ipv6:
      return url.host_ipv6_address().is_loopback();
    case urls::host_type::name:
      return url.encoded_host() == "localhost";
    default:
      return false;
  }
}

/// A header value that a request line can carry: no control characters but the tab.
bool sendable(const std::string& value) {
  for (const char c : value) {
    const auto b = static_cast<unsigned char>(c);
    if ((b < 0x20 && b != '\t') || b == 0x7F) return false;
  }
  return true;
}

std::expected<void, std::string> add_header(HubRequest& request, std::string name,
                                            std::string value, std::size_t limit) {
  if (!sendable(value)) return std::unexpected(fmt::format("header {} has characters that cannot be sent", name));
  if (value.size() > limit) return std::unexpected(fmt::format("header {} is too long", name));
  for (auto& [existing, old_value] : request.headers) {
    if (existing == name) {
      old_value = std::move(value);
      return {};
    }
  }
  request.headers.emplace_back(std::move(name), std::move(value));
  return {};
}

}  // namespace

std::expected<HubRequest, std::string> build_hub_request(const std::string& hub_url,
                                                         const NodeCredentials& credentials,
                                                         const std::string& name) {
  auto parsed = urls::parse_uri(hub_url);
  if (!parsed) return std::unexpected(fmt::format("bad hub url: {}", parsed.error().message()));
  const urls::url_view& url = *parsed;
  HubRequest request;
  const auto scheme = url.scheme();
  if (scheme == "wss") {
    request.tls = true;
  } else if (scheme != "ws") {
    return std::unexpected(fmt::format("bad hub url: the scheme must be wss (or ws to this machine), not {}", std::string(scheme)));
  }
  if (url.encoded_host().empty()) return std::unexpected("bad hub url: no host");
  // Boost.URL 1.81 reads "127.0.0.1.example" as the address 127.0.0.1 followed by the path
  // ".example": a path that does not start with "/" means the host was cut short.
  if (!url.encoded_path().empty() && !url.encoded_path().starts_with('/')) {
    return std::unexpected(fmt::format("bad hub url: cannot tell the host of {}", hub_url));
  }
  if (!request.tls && !is_loopback(url)) {
    return std::unexpected("bad hub url: ws:// sends the node's credentials unencrypted; use wss://");
  }
  request.host = url.host_address();
  if (url.host_type() == urls::host_type::ipv6) request.host = url.host_ipv6_address().to_string();
  request.port = url.has_port() && !url.port().empty() ? std::string(url.port()) : (request.tls ? "443" : "80");
  request.host_header = std::string(url.encoded_host_and_port());
  request.target = url.encoded_path().empty() ? "/" : std::string(url.encoded_path());
  if (url.has_query()) request.target += "?" + std::string(url.encoded_query());

  std::expected<void, std::string> added;
  if (const auto* pairing = std::get_if<Pairing>(&credentials)) {
    added = add_header(request, "x-kiv-node-pair", pairing->pair_code, kMaxPairCodeBytes);
  } else {
    const auto& paired = std::get<Paired>(credentials);
    added = add_header(request, "x-kiv-node-id", paired.node_id, kMaxTokenBytes);
    if (added) added = add_header(request, "authorization", "Node " + paired.node_token, kMaxTokenBytes + 5);
  }
  if (added && !name.empty()) added = add_header(request, "x-kiv-node-name", name, kMaxNodeNameBytes);
  if (!added) return std::unexpected(added.error());
  return request;
}

}  // namespace kiv::relay
