#pragma once
// Signing this machine in: by an e-mail link pasted back, or by a device token.

#include <expected>

#include "cli/src/cli_error.hpp"
#include "cli/src/cmd_login.hpp"
#include "cli/src/context.hpp"

namespace kiv::cli {

/// Signs in against `args.gateway` (trailing "/" dropped), stores session.json and prints who
/// is signed in. Prompts go to stderr; the device token comes from KIV_TOKEN or a hidden prompt.
std::expected<void, CliError> login(LoginArgs args, const CliContext& context);

}  // namespace kiv::cli
