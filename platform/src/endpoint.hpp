#pragma once
// Where a local endpoint lives: its path and the private place around it.

#include <expected>
#include <string>
#include <string_view>

#include "platform/src/os_error.hpp"

namespace kiv::platform {

/// The path of this user's local endpoint called `name`: a socket in the per-user directory
/// `<TMPDIR or /tmp>/kiv-<uid>` here; a named pipe has no directory.
std::string endpoint_path(std::string_view name);

/// Makes the private place of `endpoint` ready before listening there: creates the per-user
/// directory if it is missing and checks that only we can reach it (a real directory, ours,
/// mode 0700). Anything else is refused, since another user could reach or replace it.
std::expected<void, OsError> prepare_endpoint_dir(const std::string& endpoint);

/// The check of prepare_endpoint_dir without creating, before connecting to `endpoint`; a
/// missing directory fails with an error of kind kNotFound.
std::expected<void, OsError> check_endpoint_dir(const std::string& endpoint);

}  // namespace kiv::platform
