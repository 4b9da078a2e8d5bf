#pragma once
// Who we run as and where our per-user places are.

#include <string>

namespace kiv::platform {

/// A user account as the system identifies it (the uid's digits on POSIX, the SID text
/// "S-1-5-21-..." on Windows), for comparing and for messages.
struct UserId {
  std::string text;
  bool operator==(const UserId&) const = default;
};

/// The user this process acts as (its effective user).
UserId current_user();

/// The user's profile directory: USERPROFILE when set and not empty, else HOME when set and
/// not empty, else the account's home directory from the user database, else ".".
std::string user_profile_dir();

/// The system's directory for temporary files: TMPDIR when set and not empty, else "/tmp";
/// on Windows the system's choice (TMP, TEMP, the profile, the Windows directory).
std::string temp_dir();

}  // namespace kiv::platform
