#include "cli/src/daemon_entry.hpp"

#include <fmt/core.h>

#include "cli/src/cli_error.hpp"
#include "demon/src/daemon.hpp"
#include "demon/src/grants.hpp"

namespace kiv::cli {

std::optional<RunArgs> daemon_road(const Cli& cli) {
  const auto* daemon = std::get_if<DaemonCommand>(&cli.command);
  if (daemon == nullptr) return std::nullopt;
  if (const auto* run = std::get_if<RunArgs>(daemon)) return *run;
  if (const auto* start = std::get_if<StartArgs>(daemon); start && start->foreground) return RunArgs{};
  return std::nullopt;
}

int run_daemon_command(const CliContext& context, const RunArgs& args) {
  demon::DaemonOptions options{.home = context.home, .spawn = args.spawn};
  for (const std::string& text : args.grants) {
    auto grant = demon::parse_grant(text);
    if (!grant) {
      print_error(context.json, CliError("invalid_argument", grant.error()));
      return 2;
    }
    options.grants.push_back(std::move(*grant));
  }
  auto ran = demon::run_daemon(std::move(options));
  if (ran) return 0;
  if (const auto* taken = std::get_if<demon::DaemonError::AlreadyRunning>(&ran.error().kind)) {
    print_error(context.json,
                CliError("failed_precondition", fmt::format("the daemon already runs at {}", taken->endpoint))
                    .with_hint("`kiv daemon status` shows it, `kiv daemon stop` stops it"));
  } else {
    print_error(context.json, CliError("internal", ran.error().text()));
  }
  return 1;
}

}  // namespace kiv::cli
