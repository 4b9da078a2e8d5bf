#pragma once
// The console backend on the system's pseudo terminals.

#include <memory>

#include "pty/src/pseudo_console.hpp"

namespace kiv::pty {

/// Opens real pseudo terminals (platform/pty.hpp).
std::shared_ptr<ConsoleBackend> system_console_backend();

}  // namespace kiv::pty
