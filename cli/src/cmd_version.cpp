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

// A daemon that cannot be reached only changes the second line; this never fails.
static RunResult show_version(const CommandDef&, const Cli&, CliContext& context) {
  std::optional<std::string> daemon_version;
  if (auto client = connect_daemon_raw(context.home)) daemon_version = client->hello().daemon_version;

  if (context.json) {
    print_json({{"daemon", daemon_version ? nlohmann::json(*daemon_version) : nlohmann::json()},
                {"protocol", proto::kProtocolVersion},
                {"target", kReleaseTarget},
                {"version", base::program_version()}});
    return 0;
  }
  print_line(false, fmt::format("kiv {} {}", paint(kBold, base::program_version()), paint(kDimmed, kReleaseTarget)));
  print_line(false, daemon_version ? fmt::format("daemon {}", strip_controls(*daemon_version))
                                   : paint(kDimmed, "daemon not running"));
  return 0;
}

extern const CommandDef kVersion{
    .path = {"version"},
    .summary = "Version of kiv and of the running daemon",
    .run = show_version};

}  // namespace kiv::cli
