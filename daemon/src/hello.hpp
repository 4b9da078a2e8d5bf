#pragma once
// The hello check: admits a client by its token and kind, and opens its session.

#include <expected>
#include <string_view>

#include "daemon/src/state.hpp"
#include "proto/src/messages.hpp"

namespace kiv::daemon {

/// A successful hello: the session (already entered in the daemon's map) and the answer.
struct HelloOutcome {
  Session session;
  proto::HelloResponse response;
};

/// Checks the protocol version and the token against the issued tokens, opens a session
/// and logs "hello"; or logs "hello_refused" and gives the refusal.
std::expected<HelloOutcome, proto::WireError> hello(Daemon& daemon,
                                                    const proto::HelloRequest& request);

/// Removes a session from the daemon's map; an unknown id is no error.
void end_session(Daemon& daemon, std::string_view session_id);

}  // namespace kiv::daemon
