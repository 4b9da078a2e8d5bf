/*
 * Opens the directory once, compares its owner with the effective uid through fstat on that
 * descriptor, and, only when group or others hold some permission, changes the mode to 0700
 * through the same descriptor.
 */
#include "platform/src/owned_dir.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "platform/src/fd_posix.hpp"
#include "platform/src/os_error_posix.hpp"

namespace kiv::platform {

std::expected<void, OsError> make_owned_dir_private(const std::string& path) {
  // One descriptor for the check and the change, so both are about the same directory.
  OsHandle dir = adopt_fd(
      retry_eintr([&] { return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
  if (!dir) return std::unexpected(last_os_error("open directory", path));
  struct stat st {};
  if (::fstat(fd_of(dir), &st) != 0) return std::unexpected(last_os_error("inspect", path));
  if (st.st_uid != ::geteuid()) {
    return std::unexpected(os_error_from_errno(
        EPERM, "refuse directory",
        fmt::format("{} (owned by uid {}, not by this user)", path, st.st_uid)));
  }
  // Mask 077 picks the group and other bits: 0755 gives 055, so the mode becomes 0700, while 0700
  // or 0500 is left as it is.
  if ((st.st_mode & 077) != 0 && ::fchmod(fd_of(dir), 0700) != 0) {
    return std::unexpected(last_os_error("restrict the mode of", path));
  }
  return {};
}

}  // namespace kiv::platform
