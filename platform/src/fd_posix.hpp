#pragma once
// File descriptors inside the POSIX implementation: OsHandle to and from a descriptor, the
// EINTR retry every blocking call uses, and the write-everything loop.

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "platform/src/os_error.hpp"
#include "platform/src/os_handle.hpp"
#include "platform/src/wakeup.hpp"

namespace kiv::platform {

/// The one door between OsHandle and a descriptor number.
struct NativeHandle {
  static OsHandle adopt(int fd) { return OsHandle(fd < 0 ? OsHandle::kNone : fd); }
  static int fd(const OsHandle& handle) { return static_cast<int>(handle.native_); }
  static int fd(const Wakeup& wakeup) { return fd(wakeup.handle_); }
  static int release(OsHandle& handle) {
    return static_cast<int>(std::exchange(handle.native_, OsHandle::kNone));
  }
};

/// Takes ownership of `fd`; a negative value gives an empty handle.
inline OsHandle adopt_fd(int fd) { return NativeHandle::adopt(fd); }
/// The descriptor inside `handle`; -1 when it holds none.
inline int fd_of(const OsHandle& handle) { return NativeHandle::fd(handle); }
/// The descriptor that polls readable while `wakeup` is raised.
inline int fd_of(const Wakeup& wakeup) { return NativeHandle::fd(wakeup); }
/// Gives up ownership without closing.
inline int release_fd(OsHandle& handle) { return NativeHandle::release(handle); }

/// Calls `fn` until it does not fail with EINTR; returns its last result.
template <class F>
auto retry_eintr(F&& fn) -> decltype(fn()) {
  decltype(fn()) rc;
  do {
    rc = fn();
  } while (rc == -1 && errno == EINTR);
  return rc;
}

/// Reads `fd` to its end; more than `limit` bytes fails (kTooLarge). A failure names
/// `object` (a path, or empty) in its error.
std::expected<std::string, OsError> read_all_from(int fd, const std::string& object,
                                                  std::size_t limit = SIZE_MAX);

/// Writes every byte of `bytes` to `fd`, going on after short writes and EINTR. A failure
/// names `object` (a path, or empty) in its error.
std::expected<void, OsError> write_all_to(int fd, std::string_view bytes,
                                          const std::string& object = {});

}  // namespace kiv::platform
