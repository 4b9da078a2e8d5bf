/*
 * ensure_private_dir creates the directory if needed and then always runs the same check that
 * check_private_dir performs. The check uses lstat, so the path itself, not what a link names,
 * must be a directory owned by the effective uid with mode exactly 0700. A failure carries the
 * reason and an errno-style code.
 */
#include "platform/src/private_dir_posix.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "fmt/format.h"
#include "platform/src/os_error_posix.hpp"

namespace kiv::platform {

namespace {

OsError unsafe(const std::string& path, std::string why, int code) {
  return os_error_from_errno(code, "refuse directory", fmt::format("{} ({})", path, why));
}

}  // namespace

std::expected<void, OsError> check_private_dir(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::unexpected(last_os_error("inspect", path));
  // lstat does not follow links, so a link is seen as one and refused with ELOOP.
  if (S_ISLNK(st.st_mode)) return std::unexpected(unsafe(path, "a symbolic link", ELOOP));
  if (!S_ISDIR(st.st_mode)) return std::unexpected(unsafe(path, "not a directory", ENOTDIR));
  if (st.st_uid != ::geteuid()) {
    return std::unexpected(unsafe(path, fmt::format("owned by uid {}", st.st_uid), EPERM));
  }
  // Mask 07777 includes the setuid, setgid and sticky bits: 01700 and 0750 are both refused.
  if ((st.st_mode & 07777) != 0700) {
    return std::unexpected(
        unsafe(path, fmt::format("mode {:04o}, must be 0700", st.st_mode & 07777), EPERM));
  }
  return {};
}

std::expected<void, OsError> ensure_private_dir(const std::string& path) {
  // With umask 0277, mkdir yields 0500, and the chmod restores 0700; an existing path (EEXIST)
  // goes straight to the check, so a directory made by someone else is refused there.
  if (::mkdir(path.c_str(), 0700) == 0) {
    // Our own new directory: undo whatever the umask took away.
    ::chmod(path.c_str(), 0700);
  } else if (errno != EEXIST) {
    return std::unexpected(last_os_error("create directory", path));
  }
  return check_private_dir(path);
}

}  // namespace kiv::platform
