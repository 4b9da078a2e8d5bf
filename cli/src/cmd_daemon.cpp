// Groups the commands that start, stop and query the daemon.
#include "cli/src/command_def.hpp"

namespace kiv::cli {

extern const CommandDef kDaemon{
    .path = {"daemon"},
    .summary = "The daemon that keeps terminals and processes alive on this machine"};

}  // namespace kiv::cli
