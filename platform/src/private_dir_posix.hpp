#pragma once
// The per-user directory that holds socket endpoints, made private and checked.

#include <expected>
#include <string>

#include "platform/src/os_error.hpp"

namespace kiv::platform {

/// Creates `path` (its parent must exist) with mode 0700 if it is missing, then checks it:
/// a real directory (not a symlink), owned by our effective uid, mode exactly 0700. Anything
/// else is refused, since another user could then reach or replace our endpoint.
std::expected<void, OsError> ensure_private_dir(const std::string& path);

/// The check of ensure_private_dir without creating; a missing directory fails as kNotFound.
std::expected<void, OsError> check_private_dir(const std::string& path);

}  // namespace kiv::platform
