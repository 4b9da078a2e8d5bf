#pragma once
// The checks every system's spawn makes of its options before starting anything.

#include "platform/src/spawn.hpp"

namespace kiv::platform {

/// False when a program, argument, variable or path holds a NUL or cannot be named, a variable
/// name holds '=', or handle output lacks its handles.
bool valid_spawn_options(const SpawnOptions& options);

}  // namespace kiv::platform
