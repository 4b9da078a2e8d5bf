#pragma once
// attach_terminal: the console on a terminal held by the daemon, until Ctrl+], the program's
// exit or the end of the stream.

#include <cstdint>

#include "cli/src/command_def.hpp"
#include "cli/src/context.hpp"
#include "ipc/src/client.hpp"
#include "proto/src/messages.hpp"

namespace kiv::cli {

/// The key that leaves a terminal running: Ctrl+].
inline constexpr char kDetachKey = '\x1d';

/// The console's size; 80 x 24 when it cannot be read.
proto::TermSize console_size();

/// Replays `term`'s output from byte `from`, then streams its output to stdout and the keys
/// typed to it, keeping its size in step with the console. Gives 0 when the user left it,
/// the program's exit code (0-255, else 1) when it ended, or the error that stopped it.
RunResult attach_terminal(const CliContext& context, ipc::DaemonClient& client,
                          const proto::TermInfo& term, std::uint64_t from);

}  // namespace kiv::cli
