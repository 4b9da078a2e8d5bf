#pragma once
// TermConfig (the host's settings) and TermSpec (one terminal to open).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/src/byte_budget.hpp"
#include "log/src/log.hpp"
#include "platform/src/process_id.hpp"

namespace kiv::pty {

/// Told of each terminal's program once it runs (the terminal's id and the program's pid)
/// and of each terminal removed (no pid). The daemon records them, so that the one after it
/// can end what it leaves if it dies.
using ProgramNotice =
    std::function<void(const std::string& term_id, std::optional<platform::ProcessId> pid)>;

/// What the host, one terminal and one attachment may hold. With the defaults, the listing
/// of every terminal the host can hold fits in one frame (128 x 8,000 bytes of info).
struct TermLimits {
  /// Terminals held at once.
  std::size_t max_terms = 128;
  /// The most bytes one terminal's info (id, title, argv, cwd and its figures at their
  /// widest) may take as written in a listing.
  std::size_t max_info_bytes = 8000;
  /// Input bytes queued for a program that has not read them yet; more is refused.
  std::size_t pending_input_bytes = 1024 * 1024;
  /// How much further than the buffer holds an attachment may fall behind before it is
  /// dropped: output the buffer lets go of while an attachment still needs it is kept for it,
  /// up to this much beyond the buffer (and an attachment's whole replay), counted in the
  /// budget for clients (TermConfig::client_memory).
  std::size_t lag_room = 2 * 1024 * 1024;
};

/// The terminal host's settings, fixed when the host is built.
struct TermConfig {
  /// Where programs start when a request names no directory.
  std::string default_cwd = ".";
  /// The program started for an empty argv; absent means the system's default shell.
  std::optional<std::string> shell;
  /// How long a gentle kill waits after the hang-up before killing hard.
  std::chrono::milliseconds kill_grace{3000};
  /// How long a kill waits for the exit after the hard kill before giving up on it.
  std::chrono::milliseconds hard_kill_wait{5000};
  /// The most output bytes kept per terminal for replay (0 keeps one byte).
  std::uint64_t buffer_limit = 2 * 1024 * 1024;
  TermLimits limits;
  /// The budget for what is held for clients, shared with the daemon; output kept for
  /// attachments that lag is counted in it, and an attachment it has no room for is dropped.
  /// Empty: such output is kept without being counted.
  std::shared_ptr<base::ByteBudget> client_memory;
  /// Where the host's events go ("warn" or "error", "event" naming each), under kPtyModule.
  /// The default drops them (tests and benchmarks that do not look at them).
  log::Log log{};
  /// Empty tells nobody.
  ProgramNotice note_program{};

  /// The defaults, with `default_cwd` the user's profile directory
  /// (platform::user_profile_dir).
  static TermConfig from_environment();
};

/// What the daemon asks the host to open.
struct TermSpec {
  std::vector<std::string> argv{};  // empty: the configured or default shell
  std::string title{};              // empty: derived from argv[0]
  /// Resolved secrets in request order, set in the program's environment.
  std::vector<std::pair<std::string, std::string>> env{};
  std::optional<std::string> cwd{};
  std::uint32_t cols = 0;  // 0 in either side means 80x24
  std::uint32_t rows = 0;
};

}  // namespace kiv::pty
