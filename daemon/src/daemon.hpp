#pragma once
// The daemon process: start-up, serving until it is told to stop, and the orderly shutdown.

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "daemon/src/grants.hpp"
#include "daemon/src/limits.hpp"
#include "ipc/src/home.hpp"
#include "proto/src/messages.hpp"
#include "pty/src/pseudo_console.hpp"
#include "pty/src/term_config.hpp"

namespace kiv::daemon {

struct Daemon;

/// What `run_daemon` is given.
struct DaemonOptions {
  /// The home directory; absent means the one `resolve_home` finds.
  std::optional<ipc::HomeDir> home;
  /// Extra grants (the command line's `--grant` values, read with `parse_grant`), in order.
  std::vector<proto::PortGrant> grants;
  /// The personal agent's argv; empty runs no agent.
  std::vector<std::string> spawn;
  /// The owner label sessions act for; absent means "local".
  std::optional<std::string> owner;
  /// How long a terminal kill waits after the hang-up; absent keeps the host's default.
  std::optional<std::chrono::milliseconds> kill_grace;
  /// What one client and one connection may hold.
  DaemonLimits limits;
  /// What the terminal host, one terminal and one attachment may hold.
  pty::TermLimits term_limits;
  /// Tests only: when it answers true, starting a connection's or a stream's thread fails as
  /// it does when the system has none to spare.
  std::function<bool()> fail_thread_start;
  /// Tests only: the consoles terminals run on; absent: the system's pseudo consoles.
  std::shared_ptr<pty::ConsoleBackend> consoles;
  /// Called once the daemon serves, with its state (tests watch and steer it through this).
  std::function<void(const std::shared_ptr<Daemon>&)> on_serving;
};

/// Why the daemon could not start.
struct DaemonError {
  /// Another daemon holds the endpoint.
  struct AlreadyRunning {
    std::string endpoint;
  };
  /// Any other start-up failure, with its text.
  struct Failed {
    std::string text;
  };
  std::variant<AlreadyRunning, Failed> kind;

  bool already_running() const { return std::holds_alternative<AlreadyRunning>(kind); }
  /// "a daemon is already running at {endpoint}", or the failure's text.
  std::string text() const;
};

/// Runs the daemon until SIGINT, SIGTERM or the shutdown call, then shuts down in order:
/// terminals, processes, relay, accept loop, token and pid files, "stopped". Gives an error
/// only when the start-up fails. Call it before the process starts any other thread, so
/// that the stop signals reach it.
std::expected<void, DaemonError> run_daemon(DaemonOptions options);

}  // namespace kiv::daemon
