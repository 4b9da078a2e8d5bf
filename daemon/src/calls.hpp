#pragma once
// The daemon's calls: what each admitted call does and what it answers.

#include <variant>

#include "daemon/src/state.hpp"
#include "proto/src/messages.hpp"
#include "pty/src/term_manager.hpp"

namespace kiv::daemon {

/// Answer with this error.
struct Fail {
  proto::WireError error;
};
/// Answer with this response.
struct Reply {
  proto::Answer answer;
};
/// Stream this terminal attachment; the stream's frames are the whole answer.
struct Attach {
  pty::TermAttachment attachment;
};
/// Answer, then start the daemon's shutdown and end the connection.
struct ReplyThenShutdown {
  proto::Answer answer;
};

/// What a call gives its connection.
using CallOutcome = std::variant<Fail, Reply, Attach, ReplyThenShutdown>;

// The work of each admitted call (every call but hello), one overload per request type, so that
// a call in the table without its handler does not compile. They may block: terminal kills,
// process starts and stops.

CallOutcome handle_call(Daemon& daemon, const Session& session,
                        const proto::ListPortsRequest& request);
CallOutcome handle_call(Daemon& daemon, const Session& session,
                        const proto::SuperviseRequest& request);
/// The verdict on an effect: confirmation required when the session holds the port in exactly
/// that scope, denied otherwise; journaled as "effect".
CallOutcome handle_call(Daemon& daemon, const Session& session,
                        const proto::RequestEffectRequest& request);
CallOutcome handle_call(Daemon& daemon, const Session& session,
                        const proto::DaemonStatusRequest& request);
CallOutcome handle_call(Daemon& daemon, const Session& session,
                        const proto::ListProcessesRequest& request);
CallOutcome handle_call(Daemon& daemon, const Session& session,
                        const proto::ShutdownRequest& request);
/// Opens a terminal with the request's secrets resolved from the daemon's environment.
CallOutcome handle_call(Daemon& daemon, const Session& session,
                        const proto::TermCreateRequest& request);
CallOutcome handle_call(Daemon& daemon, const Session& session,
                        const proto::TermListRequest& request);
CallOutcome handle_call(Daemon& daemon, const Session& session,
                        const proto::TermAttachRequest& request);
/// The connection detaches its own attachments of the terminal before this answer goes out.
CallOutcome handle_call(Daemon& daemon, const Session& session,
                        const proto::TermDetachRequest& request);
CallOutcome handle_call(Daemon& daemon, const Session& session,
                        const proto::TermInputRequest& request);
CallOutcome handle_call(Daemon& daemon, const Session& session,
                        const proto::TermResizeRequest& request);
CallOutcome handle_call(Daemon& daemon, const Session& session,
                        const proto::TermKillRequest& request);

}  // namespace kiv::daemon
