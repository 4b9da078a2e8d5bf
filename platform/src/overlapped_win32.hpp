#pragma once
// Overlapped reads and writes on a Windows handle that another thread can end at once (a stop
// event) or that give up at a deadline, without losing what already arrived.

#include <windows.h>

#include <chrono>
#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string_view>

#include "platform/src/os_error.hpp"
#include "platform/src/os_handle.hpp"

namespace kiv::platform {

/// How one overlapped transfer ended.
struct Transfer {
  enum class End { kDone, kStopped, kTimedOut };
  End end = End::kDone;
  std::size_t bytes = 0;  // moved (kDone); 0 from a read means the other end has closed
};

/// One direction of overlapped I/O: its own event, so a reader and a writer can run at once.
class OverlappedIo {
 public:
  static std::expected<OverlappedIo, OsError> create();

  /// Reads what is there into `into`, waiting for at least one byte, until `stop` is set or
  /// `deadline` passes. The closed other end reads as 0 bytes.
  std::expected<Transfer, OsError> read(
      HANDLE file, std::span<char> into, HANDLE stop,
      std::optional<std::chrono::steady_clock::time_point> deadline = {});
  /// Writes every byte of `bytes`, waiting for room; once `stop` is set it fails with an
  /// error of kind kBrokenPipe.
  std::expected<void, OsError> write_all(HANDLE file, std::string_view bytes, HANDLE stop);

 private:
  explicit OverlappedIo(OsHandle event) : event_(std::move(event)) {}
  std::expected<Transfer, OsError> finish(
      HANDLE file, OVERLAPPED& pending, BOOL started, HANDLE stop,
      std::optional<std::chrono::steady_clock::time_point> deadline, const char* op);
  OsHandle event_;
};

}  // namespace kiv::platform
