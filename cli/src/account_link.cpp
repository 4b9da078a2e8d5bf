/*
 * Reads the home's session file and keeps it only when its credential may be sent; otherwise
 * callers report a fixed not-signed-in error that carries a login hint.
 */
#include "cli/src/account_link.hpp"

#include "account/src/session_file.hpp"
#include "base/src/credential.hpp"

namespace kiv::cli {

std::optional<account::SessionFile> read_usable_session(const ipc::HomeDir& home) {
  auto session = account::read_session_file(ipc::session_file_path(home));
  // A missing or unreadable file and an unsendable credential both give nullopt, so callers cannot
  // tell them apart.
  if (!session || !base::is_sendable_credential(session->credential)) return std::nullopt;
  return session;
}

CliError not_signed_in_error() {
  return CliError(ErrorCode::kUnauthenticated, "this machine is not signed in")
      .with_hint("sign in: kiv login");
}

}  // namespace kiv::cli
