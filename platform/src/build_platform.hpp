#pragma once
// What this build of kiv is for, in the words status reports, the hub and releases use.

#include <string_view>

namespace kiv::platform {

/// The platform a build runs on; fixed when it is compiled.
struct BuildPlatform {
  std::string_view os;              // "linux" or "windows"
  std::string_view arch;            // the processor: "x86_64"
  std::string_view release_target;  // the name of this build among a release's builds
};

/// This build's platform.
const BuildPlatform& build_platform();

}  // namespace kiv::platform
