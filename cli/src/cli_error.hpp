#pragma once
// CliError: the error value of the command line, and the exit status of its code.

#include <string>

#include "base/src/error.hpp"
#include "ipc/src/client_error.hpp"

namespace kiv::cli {

using base::ErrorCode;

/// A failed command: the user-facing error every module reports, under the command line's name.
using CliError = base::Error;

/// The client error's text and hint; its code by kind (a daemon's own code when it is one the
/// command line reports as such, else "internal").
CliError from_client_error(const ipc::ClientError& error);

/// "invalid_argument" 2, "unavailable" 3, "unauthenticated" and "permission_denied" 4, else 1.
int exit_status(ErrorCode code);

/// Plain mode: "error: ..." and "  hint: ..." on stderr; JSON mode: the error document on stdout.
void print_error(bool json, const CliError& error);

/// The JSON error document of `error`, pretty, with its final newline.
std::string error_document(const CliError& error);

}  // namespace kiv::cli
