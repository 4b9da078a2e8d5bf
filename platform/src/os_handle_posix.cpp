/*
 * Closes POSIX descriptors for OsHandle. It also holds two loops: one reads a descriptor to its
 * end under a size cap, the other writes a whole buffer across short writes.
 */
#include "platform/src/os_handle.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstddef>

#include "platform/src/fd_posix.hpp"
#include "platform/src/os_error_posix.hpp"

namespace kiv::platform {

void OsHandle::reset() {
  // release_fd empties the handle before close, so each descriptor is closed once.
  if (valid()) {
    // close() must not be retried on EINTR: the descriptor is gone either way.
    ::close(release_fd(*this));
  }
}

std::expected<std::string, OsError> read_all_from(int fd, const std::string& object,
                                                  std::size_t limit) {
  std::string content;
  char buf[8192];
  for (;;) {
    const ssize_t n = retry_eintr([&] { return ::read(fd, buf, sizeof buf); });
    if (n < 0) return std::unexpected(last_os_error("read", object));
    // A read of 0 is end of file, and the content so far is the result.
    if (n == 0) return content;
    content.append(buf, static_cast<std::size_t>(n));
    // Checked after appending, so the read fails on the chunk that crosses the limit. With limit
    // 10000, the first chunk reaches 8192 and the second 16384, which fails as kTooLarge.
    if (content.size() > limit)
      return std::unexpected(os_error(OsErrorKind::kTooLarge, "read", object));
  }
}

std::expected<void, OsError> write_all_to(int fd, std::string_view bytes,
                                          const std::string& object) {
  while (!bytes.empty()) {
    const ssize_t n = retry_eintr([&] { return ::write(fd, bytes.data(), bytes.size()); });
    if (n < 0) return std::unexpected(last_os_error("write", object));
    // A short write advances past what went out, and the loop sends the rest.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace kiv::platform
