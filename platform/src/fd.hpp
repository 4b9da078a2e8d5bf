#pragma once
// Fd: an owned file descriptor, and the EINTR-retry helper every blocking call uses.

#include <cerrno>
#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include "platform/src/os_error.hpp"

namespace kiv::platform {

/// An owned file descriptor; closed when destroyed. -1 means "none".
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) reset(std::exchange(other.fd_, -1));
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  explicit operator bool() const { return valid(); }
  /// Gives up ownership without closing.
  int release() { return std::exchange(fd_, -1); }
  /// Closes the held descriptor (if any) and takes `fd`.
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

/// Writes every byte of `bytes` to `fd`, going on after short writes and EINTR. A failure
/// names `object` (a path, or empty) in its error.
std::expected<void, OsError> write_all_to(int fd, std::string_view bytes,
                                          const std::string& object = {});

/// Calls `fn` until it does not fail with EINTR; returns its last result.
template <class F>
auto retry_eintr(F&& fn) -> decltype(fn()) {
  decltype(fn()) rc;
  do {
    rc = fn();
  } while (rc == -1 && errno == EINTR);
  return rc;
}

}  // namespace kiv::platform
