#pragma once
// The root certificates the operating system trusts, for TLS clients that verify their peers.

#include <expected>
#include <string>
#include <vector>

#include "platform/src/os_error.hpp"

namespace kiv::platform {

/// True where the system keeps its trusted roots as files at the TLS library's own default paths
/// (POSIX), so a client is told to use those paths; false where the system keeps them in a store
/// of its own (Windows), read through `system_root_certificates`.
bool roots_at_library_default_paths();

/// The DER encoding of each root in the current user's root store; empty where the roots are
/// files at the library's default paths.
std::expected<std::vector<std::string>, OsError> system_root_certificates();

}  // namespace kiv::platform
