#pragma once
// OsHandle: an owned operating-system handle (an open file, a socket, an event).

#include <cstdint>
#include <utility>

namespace kiv::platform {

struct NativeHandle;

/// An owned handle of an open file or other system object; closed when destroyed. Only the
/// platform layer reads or makes the value inside; a default one holds nothing.
class OsHandle {
 public:
  OsHandle() = default;
  OsHandle(OsHandle&& other) noexcept : native_(std::exchange(other.native_, kNone)) {}
  OsHandle& operator=(OsHandle&& other) noexcept {
    if (this != &other) {
      reset();
      native_ = std::exchange(other.native_, kNone);
    }
    return *this;
  }
  OsHandle(const OsHandle&) = delete;
  OsHandle& operator=(const OsHandle&) = delete;
  ~OsHandle() { reset(); }

  bool valid() const { return native_ != kNone; }
  explicit operator bool() const { return valid(); }
  /// Closes the held handle, if any.
  void reset();

 private:
  friend struct NativeHandle;
  static constexpr std::intptr_t kNone = -1;
  explicit OsHandle(std::intptr_t native) : native_(native) {}
  std::intptr_t native_ = kNone;
};

}  // namespace kiv::platform
