/*
 * Admits a client and ends its session. `hello` checks the protocol version, looks the offered
 * token up among the daemon's issued tokens and requires the client's kind to be one that token
 * lists. Only then does it enter a new session in `daemon.sessions` under `sessions_mu` and answer
 * with the token's grants. `end_session` removes that entry under the same lock, so admitting and
 * ending never touch the map at once.
 */
#include "daemon/src/hello.hpp"

#include <algorithm>
#include <mutex>

#include "base/src/ids.hpp"
#include "base/src/version.hpp"
#include "daemon/src/build_platform.hpp"
#include "daemon/src/log_line.hpp"
#include "daemon/src/status.hpp"
#include "daemon/src/wire_errors.hpp"
#include "fmt/format.h"
#include "platform/src/random.hpp"
#include "proto/src/enums.hpp"

namespace kiv::daemon {
namespace {

const IssuedToken* find_token(const Daemon& daemon, std::string_view offered) {
  // Only the first match counts: later tokens are never tried.
  for (const auto& issued : daemon.tokens) {
    if (base::constant_time_eq(issued.token, offered)) return &issued;
  }
  return nullptr;
}

std::string kind_name(proto::ClientKind kind) {
  auto name = proto::enum_name(kind);
  // An empty enum name falls back to the number, so a kind with no name is logged as its integer
  // value.
  return name.empty() ? std::to_string(static_cast<std::int32_t>(kind)) : std::string(name);
}

}  // namespace

std::expected<HelloOutcome, proto::WireError> hello(Daemon& daemon,
                                                    const proto::HelloRequest& request) {
  // Only version 0 is refused here; the answer always carries the daemon's own kProtocolVersion,
  // not the client's.
  if (request.protocol_version == 0) {
    return std::unexpected(daemon_error(base::ErrorCode::kFailedPrecondition,
                                        "protocol version 0: the client is too old",
                                        "update the client: `kiv update`"));
  }
  proto::ClientKind kind = request.client_kind;
  const IssuedToken* issued = find_token(daemon, request.delegation_token);
  // A known token that was not issued for this kind gets the same refusal as an unknown one, so
  // the answer does not tell the two apart.
  if (issued == nullptr || std::ranges::find(issued->kinds, kind) == issued->kinds.end()) {
    log_event(
        "warn",
        {{"event", "hello_refused"}, {"client", request.client_name}, {"kind", kind_name(kind)}});
    return std::unexpected(daemon_error(
        base::ErrorCode::kUnauthenticated,
        "the delegation token is not one this daemon issued to this kind of client",
        fmt::format("the daemon rewrites {} at every start: reconnect", daemon.token_file)));
  }

  // The session takes a copy of the admitting token's grants; insert_or_assign replaces any entry
  // already under the same id.
  Session session{"s_" + base::random_id(12, platform::fill_random), request.client_name,
                  issued->grants, kind};
  {
    std::lock_guard lock(daemon.sessions_mu);
    daemon.sessions.insert_or_assign(session.id, session);
  }
  log_event("info", {{"event", "hello"},
                     {"client", request.client_name},
                     {"kind", kind_name(kind)},
                     {"grants", session.grants.size()}});

  // The node id is read from the relay status at answer time, and expires_at is always 0.
  proto::HelloResponse response{.protocol_version = proto::kProtocolVersion,
                                .daemon_version = std::string(base::program_version()),
                                .node_id = relay_status(daemon).node_id,
                                .session_id = session.id,
                                .grants = session.grants,
                                .expires_at = 0,
                                .on_behalf_of = daemon.owner};
  return HelloOutcome{std::move(session), std::move(response)};
}

void end_session(Daemon& daemon, std::string_view session_id) {
  std::lock_guard lock(daemon.sessions_mu);
  if (auto it = daemon.sessions.find(session_id); it != daemon.sessions.end()) {
    daemon.sessions.erase(it);
  }
}

}  // namespace kiv::daemon
