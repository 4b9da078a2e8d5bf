#pragma once
// CliError: the one error value of the command line, and the exit status of its code.

#include <optional>
#include <string>
#include <string_view>

#include "base/src/error_code.hpp"
#include "ipc/src/client_error.hpp"
#include "platform/src/os_error.hpp"

namespace kiv::cli {

using base::ErrorCode;

/// A failed command: its code, one line for the user and what they can do next.
struct CliError {
  ErrorCode code;
  std::string message;
  std::optional<std::string> hint;

  CliError(ErrorCode code, std::string message);
  CliError with_hint(std::string hint) &&;
  static CliError from_io_error(const platform::OsError& error);
  /// The client error's text and hint; its code by kind (a daemon's own code when it is one
  /// the command line reports as such, else "internal").
  static CliError from_client_error(const ipc::ClientError& error);
  bool operator==(const CliError&) const = default;
};

/// "invalid_argument" 2, "unavailable" 3, "unauthenticated" and "permission_denied" 4, else 1.
int exit_status(ErrorCode code);

/// Plain mode: "error: ..." and "  hint: ..." on stderr; JSON mode: the error document on stdout.
void print_error(bool json, const CliError& error);

/// The JSON error document of `error`, pretty, with its final newline.
std::string error_document(const CliError& error);

}  // namespace kiv::cli
