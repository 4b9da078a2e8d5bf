#pragma once
// Pseudo terminals: open one, start a program on it, move its output and input, resize it
// and end its I/O.

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/src/os_error.hpp"
#include "platform/src/spawn.hpp"

namespace kiv::platform {

/// A terminal size as the system takes it: each side at most 65,535.
struct PtySize {
  std::uint16_t cols = 0;
  std::uint16_t rows = 0;
  bool operator==(const PtySize&) const = default;
};

/// Each side of `cols` x `rows` cut to 65,535.
PtySize clamp_pty_size(std::uint32_t cols, std::uint32_t rows);

/// The shell a terminal runs when nothing else is asked for: SHELL when set and not empty,
/// else /bin/sh; on Windows COMSPEC when set and valid text, else powershell.exe.
std::string default_shell();

/// The master side of a pseudo terminal. Reads and writes may run on other threads than the
/// calls that resize or end the I/O; the terminal closes when the object is destroyed.
class Pty {
 public:
  /// Opens a pseudo terminal of `size`.
  static std::expected<std::unique_ptr<Pty>, OsError> open(PtySize size);
  ~Pty();
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  /// Starts `argv` in `cwd` (empty: ours) with `env` on top of our environment, in a new
  /// session whose controlling terminal is this one, on its standard input, output and error.
  std::expected<Child, OsError> start(const std::vector<std::string>& argv, const std::string& cwd,
                                      const std::vector<EnvVar>& env);

  /// Waits for output and reads some of it; 0 once the program side has closed (every
  /// holder of the terminal has ended) or after end_io.
  std::expected<std::size_t, OsError> read(std::span<char> into);
  /// Writes all of `bytes`, waiting for room; fails after end_io.
  std::expected<void, OsError> write_all(std::string_view bytes);
  std::expected<void, OsError> resize(PtySize size);

  /// Ends blocked and later reads and writes. The program itself is told by ending its
  /// session (Child::end_session) and, in the end, by destroying this object.
  void end_io();

 private:
  struct Impl;
  explicit Pty(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace kiv::platform
