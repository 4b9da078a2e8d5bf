#include "platform/src/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/src/fd_posix.hpp"
#include "platform/src/os_error_posix.hpp"
#include "platform/src/user.hpp"

namespace kiv::platform {

std::expected<std::string, OsError> read_file(const std::string& path) {
  OsHandle fd = adopt_fd(retry_eintr([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); }));
  if (!fd) return std::unexpected(last_os_error("open", path));
  return read_all_from(fd_of(fd), path);
}

std::expected<std::string, OsError> read_regular_file(const std::string& path, std::size_t limit) {
  // O_NONBLOCK: opening a FIFO planted at the path must not wait for a writer. O_NOCTTY: nor
  // may a terminal device become the daemon's controlling terminal.
  OsHandle fd = adopt_fd(retry_eintr([&] {
    return ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  }));
  if (!fd) {
    // Said plainly: the system's texts for these ("Too many levels of symbolic links", "No
    // such device or address") would send the reader looking elsewhere.
    if (errno == ELOOP) return std::unexpected(os_error(OsErrorKind::kSymlink, "open", path));
    if (errno == ENXIO) return std::unexpected(os_error(OsErrorKind::kNotRegular, "open", path));
    return std::unexpected(last_os_error("open", path));
  }
  struct stat st {};
  if (::fstat(fd_of(fd), &st) != 0) return std::unexpected(last_os_error("stat", path));
  if (S_ISDIR(st.st_mode)) return std::unexpected(os_error_from_errno(EISDIR, "open", path));
  if (!S_ISREG(st.st_mode))
    return std::unexpected(os_error(OsErrorKind::kNotRegular, "open", path));
  return read_all_from(fd_of(fd), path, limit);
}

std::expected<void, OsError> write_file_atomic(const std::string& path, std::string_view bytes) {
  const std::string tmp_path = tmp_sibling(path);
  ::unlink(tmp_path.c_str());  // a leftover of an earlier failed write; the create below decides
  OsHandle fd = adopt_fd(retry_eintr([&] {
    return ::open(tmp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  }));
  if (!fd) return std::unexpected(last_os_error("create", tmp_path));
  if (auto written = write_all_to(fd_of(fd), bytes, tmp_path); !written) return written;
  if (retry_eintr([&] { return ::fsync(fd_of(fd)); }) != 0) {
    return std::unexpected(last_os_error("flush", tmp_path));
  }
  if (::close(release_fd(fd)) != 0 && errno != EINTR) {
    return std::unexpected(last_os_error("close", tmp_path));
  }
  if (::rename(tmp_path.c_str(), path.c_str()) != 0) {
    return std::unexpected(last_os_error("rename", tmp_path));
  }
  return {};
}

std::expected<OsHandle, OsError> open_append_private(const std::string& path) {
  // O_NONBLOCK keeps a FIFO planted at `path` from blocking the open; it is refused below.
  OsHandle fd = adopt_fd(retry_eintr([&] {
    return ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK,
                  0600);
  }));
  if (!fd) return std::unexpected(last_os_error("open", path));
  struct stat st {};
  if (::fstat(fd_of(fd), &st) != 0) return std::unexpected(last_os_error("stat", path));
  if (!S_ISREG(st.st_mode)) return std::unexpected(os_error_from_errno(EINVAL, "open", path));
  // A file left by an older, laxer version may be readable by others.
  if ((st.st_mode & 077) != 0 && ::fchmod(fd_of(fd), 0600) != 0) {
    return std::unexpected(last_os_error("chmod", path));
  }
  const int flags = ::fcntl(fd_of(fd), F_GETFL);
  if (flags < 0 || ::fcntl(fd_of(fd), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    return std::unexpected(last_os_error("fcntl", path));
  }
  return fd;
}

std::expected<void, OsError> write_all(const OsHandle& file, std::string_view bytes,
                                       const std::string& object) {
  return write_all_to(fd_of(file), bytes, object);
}

std::expected<void, OsError> create_dirs(const std::string& path) {
  if (path.empty()) return {};
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    errno = ENOTDIR;
    return std::unexpected(last_os_error("create directory", path));
  }
  const std::string parent = std::filesystem::path(path).parent_path().string();
  if (!parent.empty() && parent != path) {
    if (auto made = create_dirs(parent); !made) return made;
  }
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    return std::unexpected(last_os_error("create directory", path));
  }
  // Another process may have made it meanwhile; it must still be a directory.
  if (::stat(path.c_str(), &st) != 0)
    return std::unexpected(last_os_error("create directory", path));
  if (!S_ISDIR(st.st_mode)) {
    errno = ENOTDIR;
    return std::unexpected(last_os_error("create directory", path));
  }
  return {};
}

std::expected<std::string, OsError> make_temp_dir(const std::string& prefix) {
  std::string path = temp_dir() + "/" + prefix + "XXXXXX";
  if (::mkdtemp(path.data()) == nullptr)
    return std::unexpected(last_os_error("create directory", path));
  return path;
}

std::expected<void, OsError> rename_file(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0)
    return std::unexpected(last_os_error("rename", from));
  return {};
}

std::expected<void, OsError> remove_file(const std::string& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    return std::unexpected(last_os_error("remove", path));
  }
  return {};
}

}  // namespace kiv::platform
