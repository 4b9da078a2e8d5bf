#include "platform/src/locked_file.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/src/fd_posix.hpp"
#include "platform/src/files.hpp"
#include "platform/src/os_error_posix.hpp"

namespace kiv::platform {

struct FileLock::Impl {
  OsHandle fd;
};

FileLock::FileLock(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
FileLock::FileLock(FileLock&&) noexcept = default;
FileLock& FileLock::operator=(FileLock&&) noexcept = default;
FileLock::~FileLock() = default;  // closing the descriptor drops the lock

std::expected<FileLock, OsError> FileLock::acquire(const std::string& path) {
  const std::string lock_path = path + ".lock";
  OsHandle fd = adopt_fd(retry_eintr([&] {
    return ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  }));
  if (!fd) return std::unexpected(last_os_error("open", lock_path));
  if (retry_eintr([&] { return ::flock(fd_of(fd), LOCK_EX); }) != 0) {
    return std::unexpected(last_os_error("lock", lock_path));
  }
  return FileLock(std::make_unique<Impl>(Impl{std::move(fd)}));
}

std::expected<void, OsError> write_file_locked(const std::string& path, const std::string& tmp_path,
                                               std::string_view bytes) {
  auto lock = FileLock::acquire(path);
  if (!lock) return std::unexpected(lock.error());
  return write_file_atomic(path, tmp_path, bytes);
}

std::expected<std::string, OsError> read_regular_file(const std::string& path, std::size_t limit) {
  // O_NONBLOCK: opening a FIFO planted at the path must not wait for a writer.
  OsHandle fd = adopt_fd(retry_eintr([&] {
    return ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  }));
  if (!fd) return std::unexpected(last_os_error("open", path));
  struct stat st{};
  if (::fstat(fd_of(fd), &st) != 0) return std::unexpected(last_os_error("stat", path));
  if (!S_ISREG(st.st_mode)) {
    return std::unexpected(os_error_from_errno(S_ISDIR(st.st_mode) ? EISDIR : EINVAL, "open", path));
  }
  return read_all_from(fd_of(fd), path, limit);
}

}  // namespace kiv::platform
