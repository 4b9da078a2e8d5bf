// Groups the commands on this machine as a node of the account.
#include "cli/src/command_def.hpp"

namespace kiv::cli {

extern const CommandDef kNode{
    .path = {"node"}, .summary = "This machine as a node of your account (pairing with the hub)"};

}  // namespace kiv::cli
