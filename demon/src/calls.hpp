#pragma once
// The daemon's calls: what each admitted call does and what it answers.

#include <variant>

#include "demon/src/state.hpp"
#include "proto/src/messages.hpp"
#include "pty/src/term_manager.hpp"

namespace kiv::demon {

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

/// Does the work of one admitted call (any call but hello). May block: terminal kills,
/// process starts and stops.
CallOutcome handle_call(Daemon& daemon, const Session& session, const proto::Call& call);

/// The verdict on an effect: confirmation required when the session holds the port in
/// exactly that scope, denied otherwise; journaled as "effect".
proto::RequestEffectResponse decide_effect(Daemon& daemon, const Session& session,
                                           const proto::RequestEffectRequest& request);

/// Opens a terminal with the request's secrets resolved from the daemon's environment.
CallOutcome handle_term_create(Daemon& daemon, const Session& session,
                               const proto::TermCreateRequest& request);

}  // namespace kiv::demon
