#pragma once
// What platform this build is for.

#include <string_view>

namespace kiv::demon {

/// The operating system of this build, as status reports name it.
inline constexpr std::string_view kBuildOs = "linux";
/// The processor architecture of this build.
inline constexpr std::string_view kBuildArch = "x86_64";

}  // namespace kiv::demon
