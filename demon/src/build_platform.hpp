#pragma once
// What this build is: the daemon's version, its protocol, and the platform it was built for.

#include <cstdint>
#include <string_view>

namespace kiv::demon {

/// The version that hello answers and status reports carry.
inline constexpr std::string_view kDaemonVersion = "0.1.0";
/// The local pipe protocol this daemon speaks.
inline constexpr std::uint32_t kProtocolVersion = 1;

/// The operating system of this build, as status reports name it.
inline constexpr std::string_view kBuildOs = "linux";
/// The processor architecture of this build.
inline constexpr std::string_view kBuildArch = "x86_64";

}  // namespace kiv::demon
