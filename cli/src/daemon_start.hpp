#pragma once
// start_daemon: the one road by which a command gets a daemon that answers.

#include <expected>

#include "cli/src/cli_error.hpp"
#include "cli/src/context.hpp"
#include "ipc/src/client.hpp"

namespace kiv::cli {

/// A connected client, and whether this call launched the daemon it talks to.
struct StartedDaemon {
  ipc::DaemonClient client;
  bool started = false;
};

/// Connects to the daemon of the context's home; when none answers, starts `kiv daemon run`
/// in the background (output to logs/daemon.log) and waits up to 15 s for it to answer.
std::expected<StartedDaemon, CliError> start_daemon(const CliContext& context);

/// The status text of a child that exited: "exit code: N", N in hex with "0x" when its
/// highest bit is set.
std::string exit_code_text(int code);

}  // namespace kiv::cli
