/*
 * Opens files by wide path without following a reparse point at the path, and checks that an open
 * handle is a plain disk file. Links, directories, and pipes or devices are reported as distinct
 * error kinds.
 */
#include "platform/src/file_win32.hpp"

#include "platform/src/handle_win32.hpp"
#include "platform/src/os_error_win32.hpp"
#include "platform/src/wide_win32.hpp"

namespace kiv::platform {

std::expected<OsHandle, OsError> open_file(const std::string& path, DWORD access, DWORD disposition,
                                           DWORD flags, SECURITY_ATTRIBUTES* security,
                                           const char* op) {
  const std::wstring wide = to_wide(path);
  // FILE_FLAG_OPEN_REPARSE_POINT opens a link or junction as itself, so require_regular can see
  // and refuse it.
  OsHandle file = adopt_handle(
      ::CreateFileW(wide.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    security, disposition, flags | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file) return std::unexpected(last_os_error(op, path));
  return file;
}

std::expected<void, OsError> require_regular(HANDLE file, const std::string& path, const char* op) {
  FILE_ATTRIBUTE_TAG_INFO info{};
  if (!::GetFileInformationByHandleEx(file, FileAttributeTagInfo, &info, sizeof info)) {
    return std::unexpected(last_os_error("inspect", path));
  }
  // Checked before the directory bit: a junction is both a directory and a reparse point, and must
  // be reported as a link.
  if ((info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return std::unexpected(os_error(OsErrorKind::kSymlink, op, path));
  }
  if ((info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return std::unexpected(os_error(OsErrorKind::kInvalid, op, path));
  }
  // Pipes and character devices are not FILE_TYPE_DISK.
  if (::GetFileType(file) != FILE_TYPE_DISK) {
    return std::unexpected(os_error(OsErrorKind::kNotRegular, op, path));
  }
  return {};
}

}  // namespace kiv::platform
