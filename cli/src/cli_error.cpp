/*
 * Maps errors to what the command line reports. Client errors get codes by kind, codes get exit
 * statuses, and errors become either a JSON document on stdout or painted, control-stripped text
 * on stderr.
 */
#include "cli/src/cli_error.hpp"

#include <nlohmann/json.hpp>

#include "cli/src/formats.hpp"
#include "cli/src/json_output.hpp"
#include "cli/src/output.hpp"
#include "cli/src/style.hpp"

namespace kiv::cli {
CliError from_client_error(const ipc::ClientError& error) {
  using Kind = ipc::ClientError::Kind;
  // Socket and unexpected failures keep this default.
  ErrorCode code = ErrorCode::kInternal;
  switch (error.kind) {
    case Kind::kNotRunning:
    case Kind::kClosed:
    case Kind::kTimeout: code = ErrorCode::kUnavailable; break;
    case Kind::kToken: code = ErrorCode::kUnauthenticated; break;
    case Kind::kDaemon:
      // The daemon's own code is kept for the few the command line reports as such; any other
      // word, one this build does not know included, reads as "internal".
      if (auto wire_code = base::code_from_word(error.wire.code)) {
        // For example, a daemon "not found" stays kNotFound, while kAlreadyExists, which is known
        // but not in this list, becomes internal.
        for (ErrorCode kept : {ErrorCode::kNotFound, ErrorCode::kUnavailable,
                               ErrorCode::kUnauthenticated, ErrorCode::kInvalidArgument,
                               ErrorCode::kPermissionDenied, ErrorCode::kFailedPrecondition}) {
          if (*wire_code == kept) code = kept;
        }
      }
      break;
    case Kind::kSocket:
    case Kind::kUnexpected: break;
  }
  // The text and hint always come from the client error itself, whatever code was chosen.
  return CliError{code, error.text(), ipc::client_error_hint(error)};
}

int exit_status(ErrorCode code) {
  switch (code) {
    case ErrorCode::kInvalidArgument: return 2;
    case ErrorCode::kUnavailable: return 3;
    case ErrorCode::kUnauthenticated:
    case ErrorCode::kPermissionDenied: return 4;
    case ErrorCode::kNotFound:
    case ErrorCode::kAlreadyExists:
    case ErrorCode::kFailedPrecondition:
    case ErrorCode::kUnimplemented:
    case ErrorCode::kInternal:
    case ErrorCode::kDataLoss:
    case ErrorCode::kMethodNotAllowed: return 1;
  }
  // Reached only for a value the switch does not name.
  return 1;
}

std::string error_document(const CliError& error) {
  // The hint is written as null when absent, so the key is always present; the module name is
  // fixed.
  nlohmann::json inner = {{"code", base::code_word(error.code)},
                          {"hint", nullptr},
                          {"message", error.message},
                          {"module", "harness/cli"}};
  if (error.hint) inner["hint"] = *error.hint;
  return pretty_json(nlohmann::json{{"error", std::move(inner)}});
}

// The JSON error goes to stdout, unlike the plain text, so a script reading stdout gets the
// document.
void print_error(const Output& out, const CliError& error) {
  if (out.json()) {
    write_out(platform::StdStream::kOut, error_document(error));
    return;
  }
  // Messages carry outside text (daemon errors, paths): no control character reaches the console.
  std::string text = paint(kErrorStyle, "error:") + " " + strip_controls(error.message) + "\n";
  // The hint goes on its own indented, dimmed line under the message.
  if (error.hint) text += "  " + paint(kDimmed, "hint:") + " " + strip_controls(*error.hint) + "\n";
  write_out(platform::StdStream::kErr, text);
}

}  // namespace kiv::cli
