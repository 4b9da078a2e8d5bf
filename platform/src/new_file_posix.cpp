#include "platform/src/new_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace kiv::platform {

std::expected<NewFile, OsError> NewFile::create(const std::string& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    return std::unexpected(last_os_error("unlink", path));
  }
  const int fd = retry_eintr([&] {
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  });
  if (fd < 0) return std::unexpected(last_os_error("open", path));
  return NewFile(Fd(fd), path);
}

std::expected<void, OsError> NewFile::write(std::string_view bytes) {
  return write_all_to(fd_.get(), bytes, path_);
}

std::expected<void, OsError> NewFile::sync() {
  if (retry_eintr([&] { return ::fsync(fd_.get()); }) != 0) {
    return std::unexpected(last_os_error("fsync", path_));
  }
  return {};
}

std::expected<void, OsError> NewFile::close() {
  // Not retried on EINTR: on Linux the descriptor is gone whatever close returned.
  if (::close(fd_.release()) != 0 && errno != EINTR) {
    return std::unexpected(last_os_error("close", path_));
  }
  return {};
}

bool is_access_denied(const OsError& error) { return error.code == EACCES || error.code == EPERM; }

}  // namespace kiv::platform
