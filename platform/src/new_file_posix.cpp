/*
 * Creates a private file with POSIX calls. Any leftover at the path is unlinked first, then an
 * exclusive, no-follow open accepts only a fresh file. Writes go through the shared write loop,
 * and reads use pread, so the offset where writing continues never moves.
 */
#include "platform/src/new_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/src/fd_posix.hpp"
#include "platform/src/os_error_posix.hpp"

namespace kiv::platform {

std::expected<NewFile, OsError> NewFile::create(const std::string& path) {
  // A file that is already absent is fine, but any other unlink failure stops creation. A file
  // that appears before the open makes O_EXCL fail with kExists.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    return std::unexpected(last_os_error("unlink", path));
  }
  // O_NOFOLLOW refuses a symlink at the path. Mode 0600 is owner read and write, less the umask.
  const int fd = retry_eintr([&] {
    return ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  });
  if (fd < 0) return std::unexpected(last_os_error("open", path));
  return NewFile(adopt_fd(fd), path);
}

std::expected<void, OsError> NewFile::write(std::string_view bytes) {
  return write_all_to(fd_of(file_), bytes, path_);
}

std::expected<std::string, OsError> NewFile::read_at(std::uint64_t offset,
                                                     std::size_t length) const {
  std::string bytes(length, '\0');
  std::size_t done = 0;
  while (done < length) {
    // pread takes an explicit offset and leaves the descriptor's offset where the last write
    // ended.
    const ssize_t n = retry_eintr([&] {
      return ::pread(fd_of(file_), bytes.data() + done, length - done,
                     static_cast<off_t>(offset + done));
    });
    if (n < 0) return std::unexpected(last_os_error("read", path_));
    // Zero bytes before `length` is reached means the file ended early, which is reported as
    // kInvalid.
    if (n == 0) return std::unexpected(os_error(OsErrorKind::kInvalid, "read", path_));
    done += static_cast<std::size_t>(n);
  }
  return bytes;
}

std::expected<void, OsError> NewFile::sync() {
  if (retry_eintr([&] { return ::fsync(fd_of(file_)); }) != 0) {
    return std::unexpected(last_os_error("fsync", path_));
  }
  return {};
}

std::expected<void, OsError> NewFile::close() {
  // A second close, or a close after a move, does nothing.
  if (!file_) return {};
  // Not retried on EINTR: on Linux the descriptor is gone whatever close returned.
  if (::close(release_fd(file_)) != 0 && errno != EINTR) {
    return std::unexpected(last_os_error("close", path_));
  }
  return {};
}

}  // namespace kiv::platform
