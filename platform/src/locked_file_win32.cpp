#include "platform/src/locked_file.hpp"

#include <windows.h>

#include "platform/src/file_win32.hpp"
#include "platform/src/files.hpp"
#include "platform/src/handle_win32.hpp"
#include "platform/src/os_error_win32.hpp"
#include "platform/src/security_win32.hpp"

namespace kiv::platform {

struct FileLock::Impl {
  OsHandle file;
  std::string path;  // the file the lock is for
};

FileLock::FileLock(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
FileLock::FileLock(FileLock&&) noexcept = default;
FileLock& FileLock::operator=(FileLock&&) noexcept = default;
FileLock::~FileLock() = default;  // closing the handle drops the lock

namespace {

// Windows byte-range locks are mandatory: a lock over the note would keep others from reading
// it. One byte far beyond any content is locked instead.
constexpr DWORD kLockOffsetHigh = 0x7fff'0000;

// The lock file of `path`, opened (created private if needed) and locked; none when
// `wait` is false and another holder has it.
std::expected<std::optional<OsHandle>, OsError> lock_file(const std::string& path, bool wait) {
  const std::string lock_path = lock_sibling(path);
  auto security = PrivateSecurity::create();
  if (!security) return std::unexpected(security.error());
  auto file = open_file(lock_path, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                        security->attributes(), "open");
  if (!file) return std::unexpected(file.error());
  if (auto regular = require_regular(handle_of(*file), lock_path, "open"); !regular) {
    return std::unexpected(regular.error());
  }
  OVERLAPPED at{};
  at.OffsetHigh = kLockOffsetHigh;
  const DWORD flags = LOCKFILE_EXCLUSIVE_LOCK | (wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY);
  if (!::LockFileEx(handle_of(*file), flags, 0, 1, 0, &at)) {
    if (!wait && ::GetLastError() == ERROR_LOCK_VIOLATION) return std::optional<OsHandle>();
    return std::unexpected(last_os_error("lock", lock_path));
  }
  return std::optional<OsHandle>(std::move(*file));
}

}  // namespace

std::expected<FileLock, OsError> FileLock::acquire(const std::string& path) {
  auto file = lock_file(path, true);
  if (!file) return std::unexpected(file.error());
  return FileLock(std::make_unique<Impl>(Impl{std::move(**file), path}));
}

std::expected<std::optional<FileLock>, OsError> FileLock::try_acquire(const std::string& path) {
  auto file = lock_file(path, false);
  if (!file) return std::unexpected(file.error());
  if (!*file) return std::optional<FileLock>();
  return std::optional<FileLock>(FileLock(std::make_unique<Impl>(Impl{std::move(**file), path})));
}

std::expected<void, OsError> FileLock::leave_note(std::string_view note) {
  const std::string lock_path = lock_sibling(impl_->path);
  const HANDLE file = handle_of(impl_->file);
  LARGE_INTEGER start{};
  if (!::SetFilePointerEx(file, start, nullptr, FILE_BEGIN) || !::SetEndOfFile(file)) {
    return std::unexpected(last_os_error("write", lock_path));
  }
  return write_all_to(file, note, lock_path);
}

}  // namespace kiv::platform
