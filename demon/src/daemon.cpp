#include "demon/src/daemon.hpp"

#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/src/version.hpp"
#include "demon/src/build_platform.hpp"
#include "demon/src/child_record.hpp"
#include "demon/src/daemon_log.hpp"
#include "demon/src/log_line.hpp"
#include "demon/src/relay.hpp"
#include "demon/src/server.hpp"
#include "demon/src/state.hpp"
#include "ipc/src/token.hpp"
#include "platform/src/current_process.hpp"
#include "platform/src/endpoint.hpp"
#include "platform/src/files.hpp"
#include "platform/src/local_socket.hpp"
#include "platform/src/locked_file.hpp"
#include "platform/src/owned_dir.hpp"
#include "platform/src/shutdown_signals.hpp"
#include "platform/src/signals.hpp"
#include "pty/src/term_manager.hpp"
#include "supervisor/src/supervisor.hpp"

namespace kiv::demon {
namespace {

constexpr std::string_view kSocketSecret = "KIV_DAEMON_SOCKET";
constexpr std::string_view kDelegationSecret = "KIV_DELEGATION_TOKEN";

std::unexpected<DaemonError> failed(std::string text) {
  return std::unexpected(DaemonError{DaemonError::Failed{std::move(text)}});
}

/// Removes `path` only while it still holds `expected`: a file another daemon has written
/// since is left alone.
void remove_if_ours(const std::string& path, const std::string& expected) {
  auto content = platform::read_regular_file(path);
  if (content && *content == expected) (void)platform::remove_file(path);
}

// Another spelling of the home, or a symlink to it, gives another endpoint; the lock of the
// home's daemon.pid, held for the daemon's life, keeps it to one daemon. The holder leaves its
// endpoint in the lock file, so that a second daemon can say where the first one listens.
std::expected<platform::FileLock, DaemonError> lock_home(const ipc::HomeDir& home,
                                                         const std::string& endpoint) {
  const std::string pid_file = ipc::pid_path(home);
  auto lock = platform::FileLock::try_acquire(pid_file);
  if (!lock) return failed(lock.error().text());
  if (!*lock) {
    const std::string holder = platform::FileLock::read_note(pid_file);
    return std::unexpected(
        DaemonError{DaemonError::AlreadyRunning{holder.empty() ? endpoint : holder}});
  }
  if (auto noted = (*lock)->leave_note(endpoint); !noted) return failed(noted.error().text());
  return std::move(**lock);
}

/// Creates the home and its logs directory when missing. Both must be this user's own: a
/// directory of another user is refused (whatever the daemon wrote there, that user could
/// read or replace), and one open to others is closed to them.
std::expected<void, DaemonError> prepare_home(const ipc::HomeDir& home) {
  for (const std::string& dir : {home.path, ipc::logs_dir(home)}) {
    if (auto made = platform::create_dirs(dir); !made) return failed(made.error().text());
    if (auto owned = platform::make_owned_dir_private(dir); !owned) {
      return failed(fmt::format("cannot use the home {}: {}", home.path, owned.error().text()));
    }
  }
  return {};
}

std::expected<platform::LocalListener, DaemonError> claim_endpoint(const std::string& endpoint) {
  auto dir = platform::prepare_endpoint_dir(endpoint);
  if (!dir) return failed(fmt::format("cannot listen on {}: {}", endpoint, dir.error().text()));
  auto listener = platform::LocalListener::listen(endpoint);
  if (!listener) {
    if (listener.error().is(platform::OsErrorKind::kInUse)) {
      return std::unexpected(DaemonError{DaemonError::AlreadyRunning{endpoint}});
    }
    return failed(fmt::format("cannot listen on {}: {}", endpoint, listener.error().text()));
  }
  return std::move(*listener);
}

/// Starts the personal agent; a failure is logged and the daemon goes on without it.
void start_agent(Daemon& daemon, const std::vector<std::string>& argv) {
  proto::ProcessSpec spec{.name = "vyr",
                          .argv = argv,
                          .secret_names = {std::string(kSocketSecret),
                                           std::string(kDelegationSecret)},
                          .cwd = {},
                          .limits = std::nullopt,
                          .sandboxed = false};
  auto started = daemon.supervisor->start_process(spec);
  if (!started) {
    log_event("error", {{"event", "vyr_start_failed"},
                        {"error", supervisor::supervisor_error_text(started.error())}});
  }
}

}  // namespace

std::string DaemonError::text() const {
  if (const auto* running = std::get_if<AlreadyRunning>(&kind)) {
    return fmt::format("a daemon is already running at {}", running->endpoint);
  }
  return std::get<Failed>(kind).text;
}

std::expected<void, DaemonError> run_daemon(DaemonOptions options) {
  // Before any thread starts, so that every later thread keeps the stop signals blocked
  // and only the wait below receives them.
  auto signals = platform::ShutdownSignals::install();
  platform::ignore_broken_pipe_signal();  // a client that goes away must not end the daemon

  ipc::HomeDir home = options.home ? *options.home : ipc::resolve_home();
  if (auto prepared = prepare_home(home); !prepared) return std::unexpected(prepared.error());
  const std::string endpoint = ipc::daemon_endpoint(home);
  auto home_lock = lock_home(home, endpoint);
  if (!home_lock) return std::unexpected(std::move(home_lock.error()));
  // Only the daemon that holds the home may move its log: a second one, about to be refused,
  // writes to the same file. The sink holds the log too: a thread that took the sink may
  // still write while this returns.
  std::shared_ptr<DaemonLog> log_file = DaemonLog::take_over(ipc::daemon_log_path(home), daemon_log_cap());
  std::optional<ScopedLogSink> log_sink;
  if (log_file) log_sink.emplace([log_file](std::string_view line) { log_file->write(line); });
  auto listener = claim_endpoint(endpoint);
  if (!listener) return std::unexpected(std::move(listener.error()));
  // The endpoint is ours, so no other daemon of this home runs: programs that the record
  // still names were left by one that died without its shutdown. They go before anything
  // starts, or a second copy of each would run.
  const std::string child_record_file = ipc::child_record_path(home);
  const std::vector<Leftover> leftovers = end_recorded_children(child_record_file);
  auto child_record = std::make_shared<ChildRecord>(child_record_file);

  const std::string token = ipc::mint_daemon_token();
  const std::string token_file = ipc::token_path(home);
  if (auto written = ipc::write_token_file(token_file, token); !written) {
    return failed(written.error().text());
  }
  const platform::ProcessId pid = platform::current_pid();
  const std::string pid_text = std::to_string(pid);
  const std::string pid_file = ipc::pid_path(home);
  if (auto written = platform::write_file_atomic(pid_file, pid_text); !written) {
    return failed(written.error().text());
  }

  std::vector<IssuedToken> tokens{
      {token, cli_token_grants(options.grants), {proto::ClientKind::kCli, proto::ClientKind::kDesktop}}};
  EnvPairs pairs{{std::string(kSocketSecret), endpoint}};
  if (!options.spawn.empty()) {
    std::string delegation = ipc::mint_daemon_token();
    pairs.emplace_back(std::string(kDelegationSecret), delegation);
    tokens.push_back({std::move(delegation), options.grants, {proto::ClientKind::kVyr}});
  }

  supervisor::SupervisorSettings supervisor_settings;
  supervisor_settings.child_started = [child_record](const std::string& name,
                                                     platform::ProcessId child_pid) {
    child_record->note(ChildKind::kProcess, name, child_pid);
  };
  auto supervisor = supervisor::Supervisor::create(
      std::make_shared<DaemonSecrets>(std::move(pairs)), ipc::logs_dir(home),
      std::move(supervisor_settings));
  pty::TermConfig term_config = pty::TermConfig::from_environment();
  if (options.kill_grace) term_config.kill_grace = *options.kill_grace;
  term_config.limits = options.term_limits;
  term_config.log = module_log(std::string(pty::kPtyModule));
  term_config.note_program = [child_record](const std::string& id,
                                            std::optional<platform::ProcessId> program_pid) {
    child_record->note(ChildKind::kTerminal, id, program_pid);
  };
  auto client_memory = std::make_shared<base::ByteBudget>(options.limits.client_bytes);
  term_config.client_memory = client_memory;
  auto terms = std::make_shared<pty::TermManager>(std::move(term_config));

  auto daemon = std::make_shared<Daemon>(endpoint, options.owner.value_or("local"),
                                         std::move(tokens), ipc::journal_path(home),
                                         std::move(terms), std::move(supervisor),
                                         std::make_shared<EnvSecrets>(), token_file);
  daemon->limits = options.limits;
  daemon->client_memory = std::move(client_memory);
  daemon->threads = ThreadStarter(std::move(options.fail_thread_start));
  log_event("info", {{"event", "started"},
                     {"version", std::string(base::program_version())},
                     {"endpoint", endpoint},
                     {"pid", pid}});
  for (const Leftover& leftover : leftovers) {
    log_event("warn", {{"event", "leftover_ended"},
                       {"kind", child_kind_word(leftover.kind)},
                       {"name", leftover.name},
                       {"pid", leftover.identity.pid}});
  }

  std::optional<RelayHandle> relay = start_relay(daemon, home);
  if (!options.spawn.empty()) start_agent(*daemon, options.spawn);

  ConnectionSet connections;
  std::mutex signals_mu;  // the watcher may wake the wait while it ends
  // The watch is level-triggered: a shutdown set before this thread waits is still seen.
  std::jthread shutdown_watcher([&](std::stop_token stop) {
    if (!daemon->shutdown.wait_until([](bool down) { return down; }, stop)) return;
    listener->interrupt();
    std::lock_guard lock(signals_mu);
    if (signals) signals->wake();
  });
  std::jthread accept_thread([&] { accept_loop(*listener, daemon, connections); });
  if (options.on_serving) options.on_serving(daemon);
  if (log_file) log_file->end_start_up();

  // Serve until SIGINT or SIGTERM, or the shutdown call. Without the signal listener the
  // daemon cannot be stopped from outside, so it shuts down at once.
  if (signals) signals->wait();
  {
    std::lock_guard lock(signals_mu);
    signals = std::unexpected(platform::OsError{});  // a further signal takes its default action
  }

  refuse_new_work(*daemon);
  std::size_t terms_closed = daemon->terms->close_all_terms();
  daemon->supervisor->stop_all();
  (void)platform::remove_file(child_record_file);  // nothing of ours is left running
  if (relay) {
    stop_relay(*relay);
    relay.reset();
  }
  trigger_shutdown(*daemon);
  accept_thread.join();
  shutdown_watcher.join();
  // The files go while the endpoint is still held, so no new daemon's files are removed.
  remove_if_ours(token_file, token);
  remove_if_ours(pid_file, pid_text);
  log_event("info", {{"event", "stopped"}, {"terms_closed", terms_closed}});
  connections.close_all();
  return {};
}

}  // namespace kiv::demon
