/*
 * Turns a ClientError into the sentence the user reads and, for most kinds, a hint naming what to
 * run next. text picks the fields that matter for each kind: subject and reason for a token error,
 * the wire message and module for a daemon error. A daemon error's hint is the daemon's own hint,
 * and only when it is not empty.
 */
#include "ipc/src/client_error.hpp"

#include "fmt/format.h"

namespace kiv::ipc {

std::string ClientError::text() const {
  switch (kind) {
    case Kind::kNotRunning: return fmt::format("the daemon is not running ({})", subject);
    case Kind::kToken: return fmt::format("cannot read the daemon token {}: {}", subject, reason);
    case Kind::kSocket: return "daemon socket: " + reason;
    case Kind::kDaemon: return fmt::format("{} ({})", wire.message, wire.module);
    case Kind::kUnexpected: return "unexpected answer from the daemon: " + reason;
    case Kind::kClosed: return "the daemon closed the connection";
    case Kind::kTimeout: return "the daemon did not answer in time";
  }
  // Reached only for a kind value outside the enum, which gets the closed-connection text.
  return "the daemon closed the connection";
}

std::optional<std::string> client_error_hint(const ClientError& error) {
  using Kind = ClientError::Kind;
  switch (error.kind) {
    case Kind::kNotRunning: return "start it with `kiv daemon start`";
    case Kind::kToken: return "start the daemon once with `kiv daemon start`: it writes the token";
    case Kind::kDaemon:
      if (error.wire.hint.empty()) return std::nullopt;
      return error.wire.hint;
    case Kind::kClosed: return "the daemon may have stopped: `kiv daemon status`";
    case Kind::kTimeout: return "the daemon may be stuck: `kiv daemon status`";
    case Kind::kSocket:
    case Kind::kUnexpected: return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace kiv::ipc
