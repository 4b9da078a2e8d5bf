#pragma once
// The pseudo-console operations the terminal host relies on, as an interface: the system
// backend sits on platform/pty.hpp, tests use a fake.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/src/exit_status.hpp"
#include "platform/src/os_error.hpp"
#include "platform/src/process_id.hpp"

namespace kiv::pty {

/// A program started on a console.
class ConsoleProgram {
 public:
  virtual ~ConsoleProgram() = default;
  /// Blocks until the program has ended or its waits are cut short by `kill_and_reap`
  /// (a start being undone); reaps nothing. Safe beside every other call.
  virtual std::expected<void, platform::OsError> wait_for_end() = 0;
  /// Without waiting: nothing while it runs, its exit once it has ended (and been reaped).
  virtual std::expected<std::optional<platform::ExitStatus>, platform::OsError> try_wait() = 0;
  /// Ends the program (and what it started in its group) at once.
  virtual std::expected<void, platform::OsError> kill() = 0;
  /// Kills the program and waits until it is reaped; for a start that is being undone.
  virtual void kill_and_reap() = 0;
  /// Its process id, when the system gives one.
  virtual std::optional<platform::ProcessId> pid() const = 0;
};

/// What to run on a console. `env` holds the pairs set on top of the host's own
/// environment, one per name.
struct ConsoleCommand {
  std::vector<std::string> argv{};
  std::string cwd{};
  std::vector<std::pair<std::string, std::string>> env{};
};

/// The master side of an open pseudo console. Shared by the terminal and its reader and
/// writer threads; the system resource goes when the last of them lets go.
class Console {
 public:
  virtual ~Console() = default;
  /// Starts `command` on the slave side; the slave is let go of afterwards.
  virtual std::expected<std::unique_ptr<ConsoleProgram>, platform::OsError> start(
      const ConsoleCommand& command) = 0;
  /// Blocks until output arrives; 0 at the end of output or once the session has ended.
  virtual std::expected<std::size_t, platform::OsError> read(std::span<char> into) = 0;
  /// Writes every byte into the console's input; fails once the session has ended.
  virtual std::expected<void, platform::OsError> write_all(std::string_view bytes) = 0;
  virtual std::expected<void, platform::OsError> resize(std::uint16_t cols, std::uint16_t rows) = 0;
  /// Ends the program's session (it is told its terminal has gone) and ends blocked and
  /// later reads and writes. Idempotent.
  virtual void end_session() = 0;
};

/// Opens consoles.
class ConsoleBackend {
 public:
  virtual ~ConsoleBackend() = default;
  virtual std::expected<std::shared_ptr<Console>, platform::OsError> open(std::uint16_t cols,
                                                                          std::uint16_t rows) = 0;
};

}  // namespace kiv::pty
