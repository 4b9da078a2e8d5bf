#pragma once
// Starting a process on Windows: what spawn, the pseudo console and the foreground run share.

#include <windows.h>

#include <expected>
#include <string>

#include "platform/src/os_error.hpp"
#include "platform/src/spawn.hpp"

namespace kiv::platform {

/// How a process is started beyond SpawnOptions.
struct LaunchMode {
  /// The pseudo console the program runs on (its standard streams); null for none.
  HPCON console = nullptr;
  /// Shares our console, standard input and process group, like a program the user started
  /// (OutputMode::kInherit only).
  bool foreground = false;
  /// The program file to run; empty: argv[0], searched on PATH when it is a bare name.
  std::string program;
};

/// Starts `options.argv` suspended, puts it in a job object of its own that ends the whole
/// tree when closed, then lets it run. Only the handles it needs are inherited.
std::expected<Child, OsError> launch(const SpawnOptions& options, const LaunchMode& mode);

/// The command line that makes a program's argv `argv` again when parsed by the rules of the
/// C runtime (CommandLineToArgvW). None when argv[0] holds a double quote, which no quoting
/// can carry there.
std::optional<std::wstring> command_line(const std::vector<std::string>& argv);

}  // namespace kiv::platform
