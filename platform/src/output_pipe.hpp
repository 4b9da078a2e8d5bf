#pragma once
// OutputPipe: where a captured program's output goes, and our end of it, read with a deadline.

#include <chrono>
#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "platform/src/os_error.hpp"
#include "platform/src/os_handle.hpp"

namespace kiv::platform {

/// A new pipe for a child's standard output and the null device for its standard error.
/// The child gets `child_end` and `null_device`; we read the other end.
class OutputPipe {
 public:
  /// Errors name `program`, the program whose output it carries.
  static std::expected<OutputPipe, OsError> open(const std::string& program);
  OutputPipe(OutputPipe&&) noexcept;
  OutputPipe& operator=(OutputPipe&&) noexcept;
  ~OutputPipe();

  const OsHandle& child_end() const;
  const OsHandle& null_device() const;
  /// Closes our copies of the child's ends once the child has its own: its exit then ends
  /// the output.
  void close_child_ends();
  /// Reads what comes into `into`: its size, 0 at the end of the output. When `deadline`
  /// passes first, fails with timed_out().
  std::expected<std::size_t, OsError> read(
      std::span<char> into, std::optional<std::chrono::steady_clock::time_point> deadline);
  /// The error of a run of the program that went on past its deadline (kind kTimedOut).
  OsError timed_out() const;

 private:
  struct Impl;  // the ends, per system
  explicit OutputPipe(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace kiv::platform
