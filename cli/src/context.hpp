#pragma once
// CliContext: what every command body gets from main.

#include "ipc/src/home.hpp"

namespace kiv::cli {

/// The resolved home and the output mode, fixed for the whole run.
struct CliContext {
  ipc::HomeDir home;
  bool json = false;  // print one JSON document instead of lines
};

}  // namespace kiv::cli
