#pragma once
// The program's version, which the build takes from the project's version in CMakeLists.txt.

#include <string_view>

namespace kiv::base {

/// "0.1.0" and so on: what `kiv version`, hello answers and status reports carry.
std::string_view program_version();

}  // namespace kiv::base
