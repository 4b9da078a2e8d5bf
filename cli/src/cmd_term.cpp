// Groups the commands on terminals held by the daemon.
#include "cli/src/command_def.hpp"

namespace kiv::cli {

extern const CommandDef kTerm{
    .path = {"term"},
    .summary = "Terminals held by the daemon: they survive closed windows and restarts of the UI",
    .aliases = {"t"}};

}  // namespace kiv::cli
