/*
 * Turns a hub URL and node credentials into a HubRequest: the address checked by check_hub_address
 * and a list of identity headers. Each header goes through add_header, which refuses control
 * characters other than tab and values over its limit, and which replaces the value of a header
 * already listed under the same name instead of adding a second one. The first refused header
 * stops the build, and its message becomes the error.
 */
#include "relay/src/hub_request.hpp"

#include <fmt/format.h>

namespace kiv::relay {
namespace {

/// A header value that a request line can carry: no control characters but the tab.
bool sendable(const std::string& value) {
  for (const char c : value) {
    const auto b = static_cast<unsigned char>(c);
    // Bytes 0x00 to 0x1F except tab, and DEL, are refused; bytes from 0x80 up pass.
    if ((b < 0x20 && b != '\t') || b == 0x7F) return false;
  }
  return true;
}

std::expected<void, std::string> add_header(HubRequest& request, std::string name,
                                            std::string value, std::size_t limit) {
  if (!sendable(value))
    return std::unexpected(fmt::format("header {} has characters that cannot be sent", name));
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
  auto address = check_hub_address(hub_url);
  if (!address) return std::unexpected(address.error());
  HubRequest request{.address = std::move(*address), .headers = {}};

  std::expected<void, std::string> added;
  if (const auto* pairing = std::get_if<Pairing>(&credentials)) {
    added = add_header(request, "x-kiv-node-pair", pairing->pair_code, kMaxPairCodeBytes);
  } else {
    const auto& paired = std::get<Paired>(credentials);
    added = add_header(request, "x-kiv-node-id", paired.node_id, kMaxTokenBytes);
    // The token carries the five-byte "Node " prefix, hence the limit of kMaxTokenBytes + 5; it is
    // only tried once the id was accepted.
    if (added)
      added = add_header(request, "authorization", "Node " + paired.node_token, kMaxTokenBytes + 5);
  }
  if (added && !name.empty())
    added = add_header(request, "x-kiv-node-name", name, kMaxNodeNameBytes);
  if (!added) return std::unexpected(added.error());
  return request;
}

}  // namespace kiv::relay
