#pragma once
// Grants: the `port@N=scope` syntax, the default grants of the token holder, and whether a
// session holds a port (the port each call needs is in the call table).

#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "proto/src/messages.hpp"

namespace kiv::daemon {

/// Reads one `port@N=scope` text (scope "self" when there is no "="), or gives the
/// complete refusal message.
std::expected<proto::PortGrant, std::string> parse_grant(std::string_view text);

/// The grants of the `daemon.token` holder: term control and admin in scope "self",
/// then the extra grants in their order.
std::vector<proto::PortGrant> cli_token_grants(std::span<const proto::PortGrant> extra);

/// Whether one of `grants` has exactly this port; the scope is not looked at.
bool has_grant(std::span<const proto::PortGrant> grants, std::string_view port);

}  // namespace kiv::daemon
