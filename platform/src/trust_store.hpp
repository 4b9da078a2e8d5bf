#pragma once
// The root certificates the operating system trusts, for TLS clients that verify their peers.

#include <expected>
#include <string>
#include <vector>

#include "platform/src/os_error.hpp"

namespace kiv::platform {

/// Where a TLS client finds the system's trusted roots.
struct SystemRoots {
  /// True where the system keeps its roots as files at the TLS library's own default paths
  /// (POSIX); `certificates` is empty then and the library is told to use those paths.
  bool at_library_default_paths = false;
  /// The DER encoding of each root in the current user's root store (Windows).
  std::vector<std::string> certificates;
};

/// The current user's trusted roots as the operating system keeps them.
std::expected<SystemRoots, OsError> system_root_certificates();

}  // namespace kiv::platform
