#include "cli/src/cli_error.hpp"

#include <array>

#include <nlohmann/json.hpp>

#include "cli/src/formats.hpp"
#include "cli/src/json_output.hpp"
#include "cli/src/output.hpp"
#include "cli/src/style.hpp"

namespace kiv::cli {
namespace {

constexpr std::array<std::string_view, 11> kCodeWords = {
    "invalid_argument", "unavailable",   "unauthenticated", "permission_denied",
    "not_found",        "failed_precondition", "unimplemented", "data_loss",
    "internal",         "already_exists", "method_not_allowed"};

}  // namespace

std::string_view code_word(std::string_view code) {
  for (std::string_view word : kCodeWords) {
    if (word == code) return word;
  }
  return "internal";
}

CliError::CliError(std::string_view code_text, std::string message_text)
    : code(code_word(code_text)), message(std::move(message_text)) {}

CliError CliError::with_hint(std::string hint_text) && {
  hint = std::move(hint_text);
  return std::move(*this);
}

CliError CliError::from_io_error(const platform::OsError& error) {
  return CliError("internal", error.text());
}

CliError CliError::from_client_error(const ipc::ClientError& error) {
  using Kind = ipc::ClientError::Kind;
  std::string_view code = "internal";
  switch (error.kind) {
    case Kind::kNotRunning:
    case Kind::kClosed:
    case Kind::kTimeout: code = "unavailable"; break;
    case Kind::kToken:
      code = "unauthenticated";
      break;
    case Kind::kDaemon:
      for (std::string_view kept : {"not_found", "unavailable", "unauthenticated",
                                    "invalid_argument", "permission_denied", "failed_precondition"}) {
        if (error.wire.code == kept) code = kept;
      }
      break;
    case Kind::kSocket:
    case Kind::kUnexpected:
      break;
  }
  CliError converted(code, error.text());
  converted.hint = ipc::client_error_hint(error);
  return converted;
}

int exit_status(std::string_view code) {
  if (code == "invalid_argument") return 2;
  if (code == "unavailable") return 3;
  if (code == "unauthenticated" || code == "permission_denied") return 4;
  return 1;
}

std::string error_document(const CliError& error) {
  nlohmann::json inner = {{"code", error.code},
                          {"hint", nullptr},
                          {"message", error.message},
                          {"module", "harness/cli"}};
  if (error.hint) inner["hint"] = *error.hint;
  return pretty_json(nlohmann::json{{"error", std::move(inner)}});
}

void print_error(bool json, const CliError& error) {
  if (json) {
    write_out(platform::StdStream::kOut, error_document(error));
    return;
  }
  // Messages carry outside text (daemon errors, paths): no control character reaches the console.
  std::string text = paint(kErrorStyle, "error:") + " " + strip_controls(error.message) + "\n";
  if (error.hint) text += "  " + paint(kDimmed, "hint:") + " " + strip_controls(*error.hint) + "\n";
  write_out(platform::StdStream::kErr, text);
}

}  // namespace kiv::cli
