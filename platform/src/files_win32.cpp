#include "platform/src/files.hpp"

#include <filesystem>

#include "platform/src/file_win32.hpp"
#include "platform/src/handle_win32.hpp"
#include "platform/src/os_error_win32.hpp"
#include "platform/src/paths.hpp"
#include "platform/src/random.hpp"
#include "platform/src/security_win32.hpp"
#include "platform/src/user.hpp"
#include "platform/src/wide_win32.hpp"

namespace kiv::platform {

namespace {

/// Whether `path` names a directory (following links, as creating inside it would).
bool is_directory(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::expected<void, OsError> make_private_dir(const std::string& path) {
  auto security = PrivateSecurity::create(PrivateKind::kDirectory);
  if (!security) return std::unexpected(security.error());
  const std::wstring wide = to_wide(path);
  if (::CreateDirectoryW(wide.c_str(), security->attributes())) return {};
  return std::unexpected(last_os_error("create directory", path));
}

}  // namespace

std::expected<std::string, OsError> read_file(const std::string& path) {
  const std::wstring wide = to_wide(path);
  OsHandle file = adopt_handle(::CreateFileW(
      wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return std::unexpected(last_os_error("open", path));
  return read_all_from(handle_of(file), path);
}

std::expected<std::string, OsError> read_regular_file(const std::string& path, std::size_t limit) {
  // Opened as itself: a link is seen and refused, and a pipe or device never read.
  auto file =
      open_file(path, GENERIC_READ, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr, "open");
  if (!file) return std::unexpected(file.error());
  if (auto regular = require_regular(handle_of(*file), path, "open"); !regular) {
    return std::unexpected(regular.error());
  }
  return read_all_from(handle_of(*file), path, limit);
}

std::expected<void, OsError> write_file_atomic(const std::string& path, std::string_view bytes) {
  const std::string tmp_path = tmp_sibling(path);
  (void)remove_file(tmp_path);  // a leftover of an earlier failed write; the create below decides
  auto security = PrivateSecurity::create();
  if (!security) return std::unexpected(security.error());
  auto file = open_file(tmp_path, GENERIC_WRITE, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                        security->attributes(), "create");
  if (!file) return std::unexpected(file.error());
  if (auto written = write_all_to(handle_of(*file), bytes, tmp_path); !written) return written;
  if (!::FlushFileBuffers(handle_of(*file)))
    return std::unexpected(last_os_error("flush", tmp_path));
  if (!::CloseHandle(NativeHandle::release(*file))) {
    return std::unexpected(last_os_error("close", tmp_path));
  }
  const std::wstring from = to_wide(tmp_path);
  const std::wstring to = to_wide(path);
  if (!::MoveFileExW(from.c_str(), to.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return std::unexpected(last_os_error("rename", tmp_path));
  }
  return {};
}

std::expected<OsHandle, OsError> open_append_private(const std::string& path) {
  auto security = PrivateSecurity::create();
  if (!security) return std::unexpected(security.error());
  // FILE_APPEND_DATA without FILE_WRITE_DATA: every write lands at the end, as O_APPEND.
  auto file = open_file(path, FILE_APPEND_DATA | SYNCHRONIZE | READ_CONTROL | WRITE_DAC,
                        OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, security->attributes(), "open");
  if (!file) return std::unexpected(file.error());
  const bool existed = ::GetLastError() == ERROR_ALREADY_EXISTS;
  if (auto regular = require_regular(handle_of(*file), path, "open"); !regular) {
    return std::unexpected(regular.error());
  }
  // A file left by an older, laxer version may be readable by others.
  if (existed) {
    if (auto made = make_private(handle_of(*file), PrivateKind::kObject, path); !made) {
      return std::unexpected(made.error());
    }
  }
  return std::move(*file);
}

std::expected<void, OsError> write_all(const OsHandle& file, std::string_view bytes,
                                       const std::string& object) {
  return write_all_to(handle_of(file), bytes, object);
}

std::expected<void, OsError> create_dirs(const std::string& path) {
  if (path.empty()) return {};
  const std::wstring wide = to_wide(path);
  if (is_directory(wide)) return {};
  if (::GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES) {
    return std::unexpected(os_error_from_win32(ERROR_DIRECTORY, "create directory", path));
  }
  const std::string parent = path_to_utf8(path_from_utf8(path).parent_path());
  if (!parent.empty() && parent != path) {
    if (auto made = create_dirs(parent); !made) return made;
  }
  if (auto made = make_private_dir(path); !made && !made.error().is(OsErrorKind::kExists)) {
    return made;
  }
  // Another process may have made it meanwhile; it must still be a directory.
  if (!is_directory(wide)) {
    return std::unexpected(os_error_from_win32(ERROR_DIRECTORY, "create directory", path));
  }
  return {};
}

std::expected<std::string, OsError> make_temp_dir(const std::string& prefix) {
  constexpr char kHex[] = "0123456789abcdef";
  for (int attempt = 0;; ++attempt) {
    std::byte random[6];
    fill_random(random);
    std::string name = prefix;
    for (std::byte b : random) {
      name += kHex[std::to_integer<unsigned>(b) >> 4];
      name += kHex[std::to_integer<unsigned>(b) & 0xf];
    }
    const std::string path = join_path(temp_dir(), name);
    auto made = make_private_dir(path);
    if (made) return path;
    if (!made.error().is(OsErrorKind::kExists) || attempt == 100)
      return std::unexpected(made.error());
  }
}

std::expected<void, OsError> rename_file(const std::string& from, const std::string& to) {
  // Our own files are opened shared for deletion, so one that is open can still be moved.
  const std::wstring wide_from = to_wide(from);
  const std::wstring wide_to = to_wide(to);
  if (::MoveFileExW(wide_from.c_str(), wide_to.c_str(), MOVEFILE_REPLACE_EXISTING)) return {};
  const DWORD code = ::GetLastError();
  // A file at `to` that another process holds open cannot be replaced, but it can be moved:
  // aside under a name of its own and removed, it goes once its last holder closes it.
  if (code != ERROR_ACCESS_DENIED)
    return std::unexpected(os_error_from_win32(code, "rename", from));
  std::byte random[8];
  fill_random(random);
  std::wstring aside = wide_to + L".replaced-";
  for (std::byte b : random)
    aside += static_cast<wchar_t>(L'a' + (std::to_integer<unsigned>(b) % 26));
  if (!::MoveFileExW(wide_to.c_str(), aside.c_str(), 0)) {
    return std::unexpected(os_error_from_win32(code, "rename", from));
  }
  if (!::MoveFileExW(wide_from.c_str(), wide_to.c_str(), 0)) {
    OsError error = last_os_error("rename", from);
    ::MoveFileExW(aside.c_str(), wide_to.c_str(), 0);  // as it was, as far as it goes
    return std::unexpected(std::move(error));
  }
  ::DeleteFileW(aside.c_str());
  return {};
}

std::expected<void, OsError> remove_file(const std::string& path) {
  const std::wstring wide = to_wide(path);
  if (!::DeleteFileW(wide.c_str())) {
    const DWORD code = ::GetLastError();
    if (code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND) {
      return std::unexpected(os_error_from_win32(code, "remove", path));
    }
  }
  return {};
}

}  // namespace kiv::platform
