#pragma once
// The daemon's error answers: its own, and those of the terminal host and the supervisor.

#include <string>

#include "base/src/error_code.hpp"
#include "proto/src/messages.hpp"
#include "pty/src/pty_error.hpp"
#include "supervisor/src/supervisor_error.hpp"

namespace kiv::daemon {

/// An error answer raised by the daemon itself (module "harness/demon"); an empty hint is none.
proto::WireError daemon_error(base::ErrorCode code, std::string message, std::string hint = {});

/// A terminal host failure as an answer: not_found (with a hint), invalid_argument or internal.
proto::WireError pty_error_to_wire(const pty::PtyError& error);

/// A supervisor failure as an answer: its code word and its own message.
proto::WireError supervisor_error_to_wire(const base::Error& error);

/// `error` made small enough for one frame: its message and hint cut to 1 KiB and "…".
proto::WireError truncate_for_frame(proto::WireError error);

}  // namespace kiv::daemon
