#include "platform/src/program_file.hpp"

#include <windows.h>

#include "platform/src/current_process.hpp"
#include "platform/src/file_win32.hpp"
#include "platform/src/handle_win32.hpp"
#include "platform/src/os_error_win32.hpp"
#include "platform/src/wide_win32.hpp"

// A running program's file cannot be replaced or deleted on Windows, but it can be renamed:
// the replacement moves it aside to "<program>.old" and puts the new file in its place.

namespace kiv::platform {

namespace {

/// The volume and file index of the file at `path` (links followed), which name it uniquely.
std::expected<std::pair<DWORD, ULONGLONG>, OsError> file_identity(const std::string& path) {
  OsHandle file =
      adopt_handle(::CreateFileW(to_wide(path).c_str(), FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file) return std::unexpected(last_os_error("stat", path));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(handle_of(file), &info))
    return std::unexpected(last_os_error("stat", path));
  return std::pair{info.dwVolumeSerialNumber,
                   (static_cast<ULONGLONG>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

BOOL move_file(const std::string& from, const std::string& to) {
  return ::MoveFileExW(to_wide(from).c_str(), to_wide(to).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
}

}  // namespace

std::expected<bool, OsError> names_running_program(const std::string& path) {
  auto running_path = current_executable();
  if (!running_path) return std::unexpected(running_path.error());
  auto running = file_identity(*running_path);
  if (!running) return std::unexpected(running.error());
  auto named = file_identity(path);
  if (!named) {
    if (named.error().is(OsErrorKind::kNotFound)) return false;
    return std::unexpected(named.error());
  }
  return *named == *running;
}

std::expected<void, OsError> replace_program_file(const std::string& new_file,
                                                  const std::string& program_path) {
  auto checked =
      open_file(new_file, GENERIC_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr, "open");
  if (!checked) return std::unexpected(checked.error());
  if (auto regular = require_regular(handle_of(*checked), new_file, "open"); !regular) {
    return std::unexpected(regular.error());
  }
  checked->reset();
  const std::string aside = program_path + ".old";
  if (!move_file(program_path, aside))
    return std::unexpected(last_os_error("rename", program_path));
  if (!move_file(new_file, program_path)) {
    OsError error = last_os_error("rename", program_path);
    (void)move_file(aside, program_path);  // the old build stays in place
    return std::unexpected(std::move(error));
  }
  // Gone at once when no copy of the old build runs any more; else the next update replaces it.
  ::DeleteFileW(to_wide(aside).c_str());
  return {};
}

}  // namespace kiv::platform
