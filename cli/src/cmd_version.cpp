// Shows the version of kiv and of the daemon that answers on this machine.
#include <fmt/core.h>

#include "base/src/version.hpp"
#include "cli/src/cli.hpp"
#include "cli/src/cli_error.hpp"
#include "cli/src/command_def.hpp"
#include "cli/src/context.hpp"
#include "cli/src/daemon_link.hpp"
#include "cli/src/formats.hpp"
#include "cli/src/json_output.hpp"
#include "cli/src/output.hpp"
#include "cli/src/settings.hpp"
#include "cli/src/style.hpp"
#include "proto/src/messages.hpp"

namespace kiv::cli {

/// The second line when no daemon version was learned: a daemon that took the connection but
/// did not answer in time is told apart from one that is not there.
static std::string no_daemon_line(const ipc::ClientError& error) {
  if (means_silent_daemon(error))
    return paint(kDimmed, fmt::format("daemon did not answer in {} s", kConnectLimit.count()));
  return paint(kDimmed, "daemon not running");
}

/// The version the daemon of `home` gave in its hello; the connection closes at once.
static std::expected<std::string, ipc::ClientError> daemon_version_of(const ipc::HomeDir& home) {
  auto client = connect_daemon_raw(home);
  if (!client) return std::unexpected(client.error());
  return client->hello().daemon_version;
}

// A daemon that cannot be reached only changes the second line; this never fails, and it
// waits for the daemon no longer than a connection may take. Our own version needs no daemon:
// it is out before the wait.
static RunResult show_version(const CommandDef&, const Cli&, CliContext& context) {
  if (context.output.json()) {
    const auto daemon_version = daemon_version_of(context.home);
    print_json({{"daemon", daemon_version ? nlohmann::json(*daemon_version) : nlohmann::json()},
                {"protocol", proto::kProtocolVersion},
                {"target", kReleaseTarget},
                {"version", base::program_version()}});
    return 0;
  }
  print_line(context.output, fmt::format("kiv {} {}", paint(kBold, base::program_version()),
                                         paint(kDimmed, kReleaseTarget)));
  const auto daemon_version = daemon_version_of(context.home);
  print_line(context.output, daemon_version
                                 ? fmt::format("daemon {}", strip_controls(*daemon_version))
                                 : no_daemon_line(daemon_version.error()));
  return 0;
}

extern const CommandDef kVersion{.path = {"version"},
                                 .summary = "Version of kiv and of the running daemon",
                                 .run = show_version};

}  // namespace kiv::cli
