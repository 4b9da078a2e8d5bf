/*
 * Tells whether a path is still the running program by comparing its device and inode with those
 * of /proc/self/exe. It replaces the program by giving the new file the old one's permission bits,
 * renaming it over the program path and fsyncing the parent directory. The chmod comes before the
 * rename, so the file already carries the old bits when it appears at the program path.
 */
#include "platform/src/program_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/src/fd_posix.hpp"
#include "platform/src/os_error_posix.hpp"

namespace kiv::platform {

namespace {

// Parent directory for the fsync: "a/b" gives "a", "/b" gives "/", and a bare "b" gives ".".
std::string directory_of(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

OsHandle open_flags(const std::string& path, int flags) {
  return adopt_fd(retry_eintr([&] { return ::open(path.c_str(), flags | O_CLOEXEC); }));
}

}  // namespace

std::expected<bool, OsError> names_running_program(const std::string& path) {
  struct stat running {};
  if (::stat("/proc/self/exe", &running) != 0) {
    return std::unexpected(last_os_error("stat", "/proc/self/exe"));
  }
  struct stat named {};
  if (::stat(path.c_str(), &named) != 0) {
    // A missing path, or one with a non-directory component, is simply not the program rather than
    // an error.
    if (errno == ENOENT || errno == ENOTDIR) return false;
    return std::unexpected(last_os_error("stat", path));
  }
  return named.st_dev == running.st_dev && named.st_ino == running.st_ino;
}

std::expected<void, OsError> replace_program_file(const std::string& new_file,
                                                  const std::string& program_path) {
  struct stat old_file {};
  if (::stat(program_path.c_str(), &old_file) != 0) {
    return std::unexpected(last_os_error("stat", program_path));
  }
  // O_NOFOLLOW makes the open fail when `new_file` itself is a symlink, so the chmod cannot land
  // on a link's target.
  const OsHandle file = open_flags(new_file, O_RDONLY | O_NOFOLLOW);
  if (!file) return std::unexpected(last_os_error("open", new_file));
  // Only the permission bits are copied (07777: setuid, setgid, sticky and rwx); the file type
  // bits are masked off.
  if (::fchmod(fd_of(file), old_file.st_mode & 07777) != 0) {
    return std::unexpected(last_os_error("chmod", new_file));
  }
  if (::rename(new_file.c_str(), program_path.c_str()) != 0) {
    return std::unexpected(last_os_error("rename", program_path));
  }
  // Without this the rename may not survive a crash, leaving neither build in place.
  const std::string directory = directory_of(program_path);
  const OsHandle dir = open_flags(directory, O_RDONLY | O_DIRECTORY);
  if (!dir) return std::unexpected(last_os_error("open", directory));
  if (retry_eintr([&] { return ::fsync(fd_of(dir)); }) != 0) {
    return std::unexpected(last_os_error("fsync", directory));
  }
  return {};
}

}  // namespace kiv::platform
