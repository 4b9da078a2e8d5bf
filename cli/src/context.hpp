#pragma once
// CliContext: what every command body gets from main.

#include "cli/src/output.hpp"
#include "ipc/src/home.hpp"

namespace kiv::cli {

/// The resolved home and the output mode, fixed for the whole run.
struct CliContext {
  ipc::HomeDir home;
  Output output{false};
};

}  // namespace kiv::cli
