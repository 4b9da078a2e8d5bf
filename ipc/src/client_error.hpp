#pragma once
// ClientError: why a conversation with the daemon failed, with its text and hint.

#include <optional>
#include <string>

#include "proto/src/messages.hpp"

namespace kiv::ipc {

/// A failure of the daemon client.
struct ClientError {
  enum class Kind {
    kNotRunning,  // nobody listens at the endpoint (`subject`), or no token file says one runs
    kToken,       // the token file (`subject`) cannot be read (`reason`)
    kSocket,      // the connection failed (`reason`)
    kDaemon,      // the daemon answered with an error (`wire`)
    kUnexpected,  // the daemon answered something else than asked (`reason`)
    kClosed,      // the connection ended before the answer
    kTimeout,     // the daemon did not answer before the caller's deadline
  };
  Kind kind = Kind::kClosed;
  std::string subject;
  std::string reason;
  proto::WireError wire;

  static ClientError not_running(std::string endpoint) {
    return {Kind::kNotRunning, std::move(endpoint), {}, {}};
  }
  static ClientError token(std::string path, std::string reason) {
    return {Kind::kToken, std::move(path), std::move(reason), {}};
  }
  static ClientError socket(std::string reason) {
    return {Kind::kSocket, {}, std::move(reason), {}};
  }
  static ClientError daemon(proto::WireError wire) {
    return {Kind::kDaemon, {}, {}, std::move(wire)};
  }
  static ClientError unexpected(std::string reason) {
    return {Kind::kUnexpected, {}, std::move(reason), {}};
  }
  static ClientError closed() { return {Kind::kClosed, {}, {}, {}}; }
  static ClientError timed_out() { return {Kind::kTimeout, {}, {}, {}}; }

  /// The text the user reads.
  std::string text() const;
  bool operator==(const ClientError&) const = default;
};

/// The hint that goes with the error, if it has one.
std::optional<std::string> client_error_hint(const ClientError& error);

}  // namespace kiv::ipc
