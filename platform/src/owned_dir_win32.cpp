/*
 * Opens the directory once with rights to read and write its security descriptor, makes sure the
 * handle names a directory, asks owned_by_us about that same handle, and refuses another user's
 * directory as kDenied. Otherwise make_private is applied to it.
 */
#include "platform/src/owned_dir.hpp"

#include <windows.h>

#include "platform/src/handle_win32.hpp"
#include "platform/src/os_error_win32.hpp"
#include "platform/src/security_win32.hpp"
#include "platform/src/wide_win32.hpp"

namespace kiv::platform {

std::expected<void, OsError> make_owned_dir_private(const std::string& path) {
  // One handle for the check and the change, so both are about the same directory.
  OsHandle dir = adopt_handle(::CreateFileW(to_wide(path).c_str(), READ_CONTROL | WRITE_DAC,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!dir) return std::unexpected(last_os_error("open directory", path));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(handle_of(dir), &info))
    return std::unexpected(last_os_error("inspect", path));
  // A plain file opens with these flags too, so this attribute check is what rejects it, as
  // ERROR_DIRECTORY.
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return std::unexpected(os_error_from_win32(ERROR_DIRECTORY, "open directory", path));
  }
  auto ours = owned_by_us(handle_of(dir), path);
  if (!ours) return std::unexpected(ours.error());
  if (!*ours) {
    return std::unexpected(os_error(OsErrorKind::kDenied, "refuse directory",
                                    path + " (owned by another user, not by this user)"));
  }
  return make_private(handle_of(dir), PrivateKind::kDirectory, path);
}

}  // namespace kiv::platform
