#pragma once
// The command line's side of the account module: where the session file lives, and the
// sign-in it holds.

#include <optional>
#include <string>

#include "account/src/gateway.hpp"
#include "cli/src/cli_error.hpp"
#include "ipc/src/home.hpp"

namespace kiv::cli {

/// session.json in the home directory.
std::string session_file_path(const ipc::HomeDir& home);

/// The sign-in stored in the home's session.json when a command can use it: the file reads,
/// and its credential is one that may be sent (base::is_sendable_credential).
std::optional<account::SessionFile> read_usable_session(const ipc::HomeDir& home);

/// "unauthenticated" "this machine is not signed in", hint "sign in: kiv login".
CliError not_signed_in_error();

}  // namespace kiv::cli
