#pragma once
// Opening files on Windows the careful way: wide paths, sharing that lets others rename and
// delete, no reparse point (symbolic link, junction) followed, and what an open handle is.

#include <windows.h>

#include <expected>
#include <string>

#include "platform/src/os_error.hpp"
#include "platform/src/os_handle.hpp"

namespace kiv::platform {

/// CreateFileW on `path` with `access`, `disposition` and `flags`, shared for reading,
/// writing and deletion, never through a reparse point at `path` itself (it is opened as
/// itself); `security` may be null. A failure names `op` and `path`.
std::expected<OsHandle, OsError> open_file(const std::string& path, DWORD access, DWORD disposition,
                                           DWORD flags, SECURITY_ATTRIBUTES* security,
                                           const char* op);

/// Refuses an open handle that is not a plain file on a disk: a reparse point (kSymlink), a
/// directory (kInvalid), a pipe or a device (kNotRegular).
std::expected<void, OsError> require_regular(HANDLE file, const std::string& path, const char* op);

}  // namespace kiv::platform
