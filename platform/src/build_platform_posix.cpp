/*
 * Gives the fixed platform description of an x86_64 Linux build; compilation stops on any other
 * processor.
 */
#include "platform/src/build_platform.hpp"

#if !defined(__x86_64__)
#error "name this processor and its release target"
#endif

namespace kiv::platform {

const BuildPlatform& build_platform() {
  static constexpr BuildPlatform kLinux{
      .os = "linux", .arch = "x86_64", .release_target = "x86_64-unknown-linux-gnu"};
  return kLinux;
}

}  // namespace kiv::platform
