/*
 * Runs `kiv daemon run`: parses every grant text first, stopping at the first bad one, then runs
 * the daemon in this process until it ends. The daemon's outcome is mapped onto the command's
 * result.
 */
#include "cli/src/daemon_entry.hpp"

#include <fmt/core.h>

#include "cli/src/cli_error.hpp"
#include "daemon/src/daemon.hpp"
#include "daemon/src/grants.hpp"

namespace kiv::cli {

RunResult run_daemon_command(const CliContext& context, const RunArgs& args) {
  daemon::DaemonOptions options{.home = context.home, .spawn = args.spawn};
  // Because all grants are checked before run_daemon, a bad grant fails the command without
  // starting anything.
  for (const std::string& text : args.grants) {
    auto grant = daemon::parse_grant(text);
    if (!grant) return std::unexpected(CliError(ErrorCode::kInvalidArgument, grant.error()));
    options.grants.push_back(std::move(*grant));
  }
  auto ran = daemon::run_daemon(std::move(options));
  if (ran) return 0;
  // Only AlreadyRunning gets its own code and a hint; every other daemon error is reported as
  // internal with its text.
  if (const auto* taken = std::get_if<daemon::DaemonError::AlreadyRunning>(&ran.error().kind)) {
    return std::unexpected(
        CliError(ErrorCode::kFailedPrecondition,
                 fmt::format("the daemon already runs at {}", taken->endpoint))
            .with_hint("`kiv daemon status` shows it, `kiv daemon stop` stops it"));
  }
  return std::unexpected(CliError(ErrorCode::kInternal, ran.error().text()));
}

}  // namespace kiv::cli
