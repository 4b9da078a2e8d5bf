#pragma once
// What platform this build is for.

#include <string_view>

#include "platform/src/build_platform.hpp"

namespace kiv::daemon {

/// The operating system of this build, as status reports name it.
inline const std::string_view kBuildOs = platform::build_platform().os;
/// The processor architecture of this build.
inline const std::string_view kBuildArch = platform::build_platform().arch;

}  // namespace kiv::daemon
