#pragma once
// Who we run as and where our per-user places are.

#include <cstdint>
#include <string>

namespace kiv::platform {

/// The effective user id of this process.
std::uint32_t effective_uid();

/// The user's profile directory: USERPROFILE when set and not empty, else HOME when set and
/// not empty, else the account's home directory from the user database, else ".".
std::string user_profile_dir();

/// The system's directory for temporary files: TMPDIR when set and not empty, else "/tmp".
std::string temp_dir();

}  // namespace kiv::platform
