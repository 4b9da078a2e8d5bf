// Forgets the pairing of this machine.
#include <filesystem>

#include "cli/src/cli.hpp"
#include "cli/src/cli_error.hpp"
#include "cli/src/command_def.hpp"
#include "cli/src/context.hpp"
#include "cli/src/json_output.hpp"
#include "cli/src/output.hpp"
#include "platform/src/files.hpp"

namespace kiv::cli {

static RunResult unpair_node(const CommandDef&, const Cli&, CliContext& context) {
  const auto path = ipc::node_file_path(context.home);
  std::error_code failed;
  // A link named node.json is removed itself; what it points to is left alone.
  if (!std::filesystem::exists(std::filesystem::symlink_status(path, failed))) {
    if (context.output.json()) print_json({{"unpaired", false}});
    print_ok(context.output, "this machine was not paired");
    return 0;
  }
  if (auto removed = platform::remove_file(path); !removed)
    return std::unexpected(CliError::from_io_error(removed.error()));
  if (context.output.json()) print_json({{"unpaired", true}});
  // The pairing is gone from disk, but a running daemon keeps its hub until it restarts.
  print_ok(context.output,
           "pairing forgotten on this machine; the daemon drops the hub at its next start");
  // Removing the device in the app is a separate step, not done here.
  print_next(context.output, "remove the device in Tarnwick too, so its token stops working");
  return 0;
}

extern const CommandDef kNodeUnpair{.path = {"node", "unpair"},
                                    .summary = "Forget the pairing on this machine",
                                    .run = unpair_node};

}  // namespace kiv::cli
