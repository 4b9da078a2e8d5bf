// Stops the daemon; its terminals end with it.
#include <chrono>
#include <thread>

#include <fmt/core.h>

#include "cli/src/cli.hpp"
#include "cli/src/command_def.hpp"
#include "cli/src/context.hpp"
#include "cli/src/daemon_link.hpp"
#include "cli/src/json_output.hpp"
#include "cli/src/output.hpp"
#include "cli/src/spinner.hpp"
#include "platform/src/process_info.hpp"

namespace kiv::cli {

constexpr auto kStopDeadline = std::chrono::seconds(15);
constexpr auto kStopPollInterval = std::chrono::milliseconds(100);

static std::string stopped_text(std::uint32_t terms_closed) {
  if (terms_closed == 0) return "daemon stopped";
  if (terms_closed == 1) return "daemon stopped, 1 terminal closed";
  return fmt::format("daemon stopped, {} terminals closed", terms_closed);
}

static RunResult stop_daemon(const CommandDef&, const Cli&, CliContext& context) {
  std::uint32_t terms_closed = 0;
  std::optional<std::int64_t> pid;
  {
    auto client = connect_daemon_raw(context.home);
    if (!client) {
      if (!means_no_daemon(client.error()))
        return std::unexpected(connect_error(context.home, client.error()));
      if (context.output.json()) print_json({{"running", false}, {"stopped", false}});
      print_ok(context.output, "the daemon is not running");
      return 0;
    }
    if (auto status = fetch_daemon_status(*client)) pid = status->pid;
    auto answer =
        call_daemon(*client, proto::ShutdownRequest{.session_id = client->hello().session_id});
    if (!answer) return std::unexpected(answer.error());
    if (auto* shutdown = std::get_if<proto::ShutdownResponse>(&*answer))
      terms_closed = shutdown->terms_closed;
  }  // the connection closes here, before the endpoint is watched

  {
    auto spinner = start_spinner(context.output.json(), "stopping the daemon");
    const auto deadline = std::chrono::steady_clock::now() + kStopDeadline;
    // The daemon refuses connections as soon as it shuts down but holds its endpoint until
    // its terminals and processes are gone: only its end lets a new daemon start here.
    auto still_there = [&] {
      return pid ? platform::process_exists(*pid) : endpoint_answers(context.home);
    };
    while (still_there() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(kStopPollInterval);
    }
  }
  if (context.output.json()) print_json({{"stopped", true}, {"termsClosed", terms_closed}});
  print_ok(context.output, stopped_text(terms_closed));
  return 0;
}

extern const CommandDef kDaemonStop{.path = {"daemon", "stop"},
                                    .summary = "Stop the daemon; its terminals end with it",
                                    .run = stop_daemon};

}  // namespace kiv::cli
