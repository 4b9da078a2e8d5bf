// Updates kiv to the latest (or a chosen) release.
#include "cli/src/cli.hpp"
#include "cli/src/not_built.hpp"
#include "cli/src/parser.hpp"
#include "cli/src/settings.hpp"

namespace kiv::cli {

static void read_update_args(const Matches& m, Cli& cli) {
  cli.command = UpdateArgs{.check = m.has("check"),
                           .version = m.value("version"),
                           .base = m.value("base").value_or(std::string(kReleaseBaseUrl)),
                           .force = m.has("force")};
}

// --version here names a release, so the automatic version flag is off.
extern const CommandDef kUpdate{
    .path = {"update"},
    .summary = "Update kiv to the latest release",
    .args = {
        {.id = "check", .long_name = "check",
         .help = "Only say whether a newer release is out, change nothing"},
        {.id = "version", .long_name = "version", .value_name = "V",
         .help = "Install this release instead of the latest (also an older one)",
         .kind = ArgKind::kOption},
        {.id = "base", .long_name = "base", .value_name = "URL",
         .help = "Where releases are downloaded from", .kind = ArgKind::kOption,
         .default_value = kReleaseBaseUrl, .env = "KIV_DL"},
        {.id = "force", .long_name = "force",
         .help = "Reinstall even if this release is already installed"},
    },
    .version_flag = false,
    .read = read_update_args,
    .run = run_not_built};

}  // namespace kiv::cli
