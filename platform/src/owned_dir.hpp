#pragma once
// A directory that must belong to this user and be closed to everyone else.

#include <expected>
#include <string>

#include "platform/src/os_error.hpp"

namespace kiv::platform {

/// Checks that `path` is a directory owned by our effective user and sets its mode to 0700
/// when group or others have any permission on it. A directory of another user is refused
/// (EPERM): whatever we wrote there, that user could read or replace. A symbolic link is
/// followed; what counts is the directory it names.
std::expected<void, OsError> make_owned_dir_private(const std::string& path);

}  // namespace kiv::platform
