#include "cli/src/hub_address.hpp"

#include "http/src/address.hpp"

namespace kiv::cli {

/// The host of the authority that starts `rest` (the text after "ws://"); port, path, query
/// and fragment cut off, IPv6 brackets kept. Empty when the authority names a user.
static std::string_view authority_host(std::string_view rest) {
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (authority.find('@') != std::string_view::npos) return {};
  if (authority.starts_with('[')) return authority.substr(0, authority.find(']') + 1);
  return authority.substr(0, authority.find(':'));
}

bool is_hub_url(std::string_view text) {
  constexpr std::string_view kPlain = "ws://";
  bool transport_ok = text.starts_with("wss://") ||
                      (text.starts_with(kPlain) &&
                       http::is_loopback_host(authority_host(text.substr(kPlain.size()))));
  return transport_ok && text.find("/hub/") != std::string_view::npos && text.ends_with("/connect");
}

}  // namespace kiv::cli
