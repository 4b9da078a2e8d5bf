/*
 * Parses the `port@N=scope` grant text, builds the grant list of the token holder and checks
 * whether a list holds a port. The three functions share only the proto::PortGrant type.
 */
#include "daemon/src/grants.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace kiv::daemon {
namespace {

bool is_port_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '@' || c == '_';
}

}  // namespace

std::expected<proto::PortGrant, std::string> parse_grant(std::string_view text) {
  std::string_view port = text;
  std::string_view scope = "self";
  // Only the first '=' splits, so "a@1=x=y" gives port "a@1" and scope "x=y". With no '=' the
  // whole text is the port and the scope stays "self".
  if (auto eq = text.find('='); eq != std::string_view::npos) {
    port = text.substr(0, eq);
    scope = text.substr(eq + 1);
  }
  // The port needs an '@' and only letters, digits and - . @ _ characters, so "a@1=" is refused
  // for its empty scope.
  bool port_ok =
      port.find('@') != std::string_view::npos && std::ranges::all_of(port, is_port_char);
  if (!port_ok || scope.empty()) {
    return std::unexpected(fmt::format("grant «{}» is not port@N=scope", text));
  }
  return proto::PortGrant{std::string(port), std::string(scope)};
}

std::vector<proto::PortGrant> cli_token_grants(std::span<const proto::PortGrant> extra) {
  std::vector<proto::PortGrant> grants{{std::string(proto::kTermControlPort), "self"},
                                       {std::string(proto::kAdminPort), "self"}};
  // Extra grants are appended without a check, so one that repeats term control or admin is kept
  // as a second entry.
  grants.insert(grants.end(), extra.begin(), extra.end());
  return grants;
}

bool has_grant(std::span<const proto::PortGrant> grants, std::string_view port) {
  return std::ranges::any_of(grants, [&](const proto::PortGrant& g) { return g.port == port; });
}

}  // namespace kiv::daemon
