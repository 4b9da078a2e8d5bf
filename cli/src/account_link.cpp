#include "cli/src/account_link.hpp"

namespace kiv::cli {

std::string session_file_path(const ipc::HomeDir& home) {
  return home.path + "/" + std::string(account::kSessionFileName);
}

CliError from_gateway_error(account::GatewayError error) {
  CliError converted(error.code, std::move(error.message));
  if (error.hint) return std::move(converted).with_hint(std::move(*error.hint));
  return converted;
}

CliError not_signed_in_error() {
  return CliError(ErrorCode::kUnauthenticated, "this machine is not signed in").with_hint("sign in: kiv login");
}

}  // namespace kiv::cli
