/*
 * Implements FileLock with flock on a descriptor of the lock file beside the guarded file. Impl
 * keeps that descriptor and the guarded path; destroying the descriptor releases the lock. acquire
 * waits for the lock, while try_acquire adds LOCK_NB and returns an empty optional when another
 * holder has it. leave_note rewrites the lock file's contents through the held descriptor.
 */
#include "platform/src/locked_file.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/src/fd_posix.hpp"
#include "platform/src/files.hpp"
#include "platform/src/os_error_posix.hpp"

namespace kiv::platform {

struct FileLock::Impl {
  OsHandle fd;
  std::string path;  // the file the lock is for
};

FileLock::FileLock(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
FileLock::FileLock(FileLock&&) noexcept = default;
FileLock& FileLock::operator=(FileLock&&) noexcept = default;
FileLock::~FileLock() = default;  // closing the descriptor drops the lock

namespace {

// The lock file of `path`, opened (created private if needed) and locked with `how`; none when
// LOCK_NB was asked for and another holder has it.
std::expected<std::optional<OsHandle>, OsError> lock_file(const std::string& path, int how) {
  const std::string lock_path = lock_sibling(path);
  OsHandle fd = adopt_fd(retry_eintr(
      [&] { return ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600); }));
  if (!fd) return std::unexpected(last_os_error("open", lock_path));
  if (retry_eintr([&] { return ::flock(fd_of(fd), how); }) != 0) {
    // EWOULDBLOCK counts as "held elsewhere" only when LOCK_NB was asked for; every other failure
    // is an error.
    if (errno == EWOULDBLOCK && (how & LOCK_NB) != 0) return std::optional<OsHandle>();
    return std::unexpected(last_os_error("lock", lock_path));
  }
  return std::optional<OsHandle>(std::move(fd));
}

}  // namespace

std::expected<FileLock, OsError> FileLock::acquire(const std::string& path) {
  auto fd = lock_file(path, LOCK_EX);
  if (!fd) return std::unexpected(fd.error());
  return FileLock(std::make_unique<Impl>(Impl{std::move(**fd), path}));
}

std::expected<std::optional<FileLock>, OsError> FileLock::try_acquire(const std::string& path) {
  auto fd = lock_file(path, LOCK_EX | LOCK_NB);
  if (!fd) return std::unexpected(fd.error());
  if (!*fd) return std::optional<FileLock>();
  return std::optional<FileLock>(FileLock(std::make_unique<Impl>(Impl{std::move(**fd), path})));
}

// The file is truncated and then the offset is rewound. Without the seek, a second note written
// after a 30-byte one would land at offset 30, behind 30 zero bytes.
std::expected<void, OsError> FileLock::leave_note(std::string_view note) {
  const std::string lock_path = lock_sibling(impl_->path);
  if (::ftruncate(fd_of(impl_->fd), 0) != 0)
    return std::unexpected(last_os_error("write", lock_path));
  if (::lseek(fd_of(impl_->fd), 0, SEEK_SET) != 0) {
    return std::unexpected(last_os_error("write", lock_path));
  }
  return write_all_to(fd_of(impl_->fd), note, lock_path);
}

}  // namespace kiv::platform
