#include "daemon/src/daemon.hpp"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/src/version.hpp"
#include "daemon/src/build_platform.hpp"
#include "daemon/src/child_record.hpp"
#include "daemon/src/daemon_log.hpp"
#include "daemon/src/log_line.hpp"
#include "daemon/src/relay.hpp"
#include "daemon/src/server.hpp"
#include "daemon/src/state.hpp"
#include "ipc/src/token.hpp"
#include "log/src/log.hpp"
#include "platform/src/current_process.hpp"
#include "platform/src/endpoint.hpp"
#include "platform/src/files.hpp"
#include "platform/src/local_socket.hpp"
#include "platform/src/locked_file.hpp"
#include "platform/src/owned_dir.hpp"
#include "platform/src/shutdown_signals.hpp"
#include "platform/src/signals.hpp"
#include "pty/src/system_console.hpp"
#include "pty/src/term_manager.hpp"
#include "supervisor/src/supervisor.hpp"

namespace kiv::daemon {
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
  proto::ProcessSpec spec{
      .name = "vyr",
      .argv = argv,
      .secret_names = {std::string(kSocketSecret), std::string(kDelegationSecret)},
      .cwd = {},
      .limits = std::nullopt,
      .sandboxed = false};
  auto started = daemon.supervisor->start_process(spec);
  if (!started) {
    log_event("error", {{"event", "vyr_start_failed"},
                        {"error", supervisor::supervisor_error_text(started.error())}});
  }
}

/// One run of the daemon: what it holds from claiming the home until it gives the home up.
/// The members are declared in the order they are taken, so they are let go in reverse: the
/// endpoint before the home's lock, every thread before the log it may write to.
class DaemonRun {
 public:
  // Before any thread starts, so that every later thread keeps the stop signals blocked
  // and only the wait in serve() receives them.
  DaemonRun() : signals_(platform::ShutdownSignals::install()) {
    platform::ignore_broken_pipe_signal();  // a client that goes away must not end the daemon
  }
  DaemonRun(const DaemonRun&) = delete;
  DaemonRun& operator=(const DaemonRun&) = delete;

  /// Claims the home and its endpoint, ends what a dead daemon left running, writes the
  /// token and pid files, and starts the daemon's state, its relay and its agent.
  std::expected<void, DaemonError> open(DaemonOptions options);
  /// Serves clients until SIGINT or SIGTERM, or the shutdown call.
  void serve();
  /// Closes terminals, processes, relay and connections, and removes the files that name
  /// this daemon.
  void shut_down();

 private:
  std::function<void(const std::shared_ptr<Daemon>&)>
      on_serving_;  // tests watch the daemon through it
  std::expected<platform::ShutdownSignals, platform::OsError> signals_;
  ipc::HomeDir home_;
  std::string endpoint_;
  std::optional<platform::FileLock> home_lock_;
  std::shared_ptr<DaemonLog> log_file_;
  std::optional<log::ScopedLogSink> log_sink_;
  std::optional<platform::LocalListener> listener_;
  std::string child_record_file_;
  std::string token_;
  std::string token_file_;
  std::string pid_text_;
  std::string pid_file_;
  std::shared_ptr<Daemon> daemon_;
  std::optional<RelayHandle> relay_;
  ConnectionSet connections_;
  std::mutex signals_mu_;  // the watcher may wake the wait while it ends
  std::jthread shutdown_watcher_;
  std::jthread accept_thread_;
};

std::expected<void, DaemonError> DaemonRun::open(DaemonOptions options) {
  home_ = options.home ? *options.home : ipc::resolve_home();
  if (auto prepared = prepare_home(home_); !prepared) return std::unexpected(prepared.error());
  endpoint_ = ipc::daemon_endpoint(home_);
  auto home_lock = lock_home(home_, endpoint_);
  if (!home_lock) return std::unexpected(std::move(home_lock.error()));
  home_lock_.emplace(std::move(*home_lock));
  // Only the daemon that holds the home may move its log: a second one, about to be refused,
  // writes to the same file. The sink holds the log too: a thread that took the sink may
  // still write while this returns.
  log_file_ = DaemonLog::take_over(ipc::daemon_log_path(home_), daemon_log_cap());
  if (log_file_)
    log_sink_.emplace([log_file = log_file_](std::string_view line) { log_file->write(line); });
  auto listener = claim_endpoint(endpoint_);
  if (!listener) return std::unexpected(std::move(listener.error()));
  listener_.emplace(std::move(*listener));
  // The endpoint is ours, so no other daemon of this home runs: programs that the record
  // still names were left by one that died without its shutdown. They go before anything
  // starts, or a second copy of each would run.
  child_record_file_ = ipc::child_record_path(home_);
  const std::vector<Leftover> leftovers = end_recorded_children(child_record_file_);
  auto child_record = std::make_shared<ChildRecord>(child_record_file_);

  token_ = ipc::mint_daemon_token();
  token_file_ = ipc::token_path(home_);
  if (auto written = ipc::write_token_file(token_file_, token_); !written) {
    return failed(written.error().text());
  }
  const platform::ProcessId pid = platform::current_pid();
  pid_text_ = std::to_string(pid);
  pid_file_ = ipc::pid_path(home_);
  if (auto written = platform::write_file_atomic(pid_file_, pid_text_); !written) {
    return failed(written.error().text());
  }

  std::vector<IssuedToken> tokens{{token_,
                                   cli_token_grants(options.grants),
                                   {proto::ClientKind::kCli, proto::ClientKind::kDesktop}}};
  EnvPairs pairs{{std::string(kSocketSecret), endpoint_}};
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
  auto supervisor =
      supervisor::Supervisor::create(std::make_shared<DaemonSecrets>(std::move(pairs)),
                                     ipc::logs_dir(home_), std::move(supervisor_settings));
  pty::TermConfig term_config = pty::TermConfig::from_environment();
  if (options.kill_grace) term_config.kill_grace = *options.kill_grace;
  term_config.limits = options.term_limits;
  term_config.log = log::Log(pty::kPtyModule);
  term_config.note_program = [child_record](const std::string& id,
                                            std::optional<platform::ProcessId> program_pid) {
    child_record->note(ChildKind::kTerminal, id, program_pid);
  };
  auto client_memory = std::make_shared<base::ByteBudget>(options.limits.client_bytes);
  term_config.client_memory = client_memory;
  auto consoles = options.consoles ? options.consoles : pty::system_console_backend();
  auto terms = std::make_shared<pty::TermManager>(std::move(term_config), std::move(consoles));

  daemon_ = std::make_shared<Daemon>(
      endpoint_, options.owner.value_or("local"), std::move(tokens), ipc::journal_path(home_),
      std::move(terms), std::move(supervisor), std::make_shared<EnvSecrets>(), token_file_);
  daemon_->limits = options.limits;
  daemon_->client_memory = std::move(client_memory);
  daemon_->threads = ThreadStarter(std::move(options.fail_thread_start));
  log_event("info", {{"event", "started"},
                     {"version", std::string(base::program_version())},
                     {"endpoint", endpoint_},
                     {"pid", pid}});
  for (const Leftover& leftover : leftovers) {
    log_event("warn", {{"event", "leftover_ended"},
                       {"kind", child_kind_word(leftover.kind)},
                       {"name", leftover.name},
                       {"pid", leftover.identity.pid}});
  }

  relay_ = start_relay(daemon_, home_);
  if (!options.spawn.empty()) start_agent(*daemon_, options.spawn);
  on_serving_ = std::move(options.on_serving);
  return {};
}

void DaemonRun::serve() {
  // The watch is level-triggered: a shutdown set before this thread waits is still seen.
  shutdown_watcher_ = std::jthread([this](std::stop_token stop) {
    if (!daemon_->shutdown.wait_until([](bool down) { return down; }, stop)) return;
    listener_->interrupt();
    std::lock_guard lock(signals_mu_);
    if (signals_) signals_->wake();
  });
  accept_thread_ = std::jthread([this] { accept_loop(*listener_, daemon_, connections_); });
  if (on_serving_) on_serving_(daemon_);
  if (log_file_) log_file_->end_start_up();

  // Without the signal listener the daemon cannot be stopped from outside, so it shuts down
  // at once.
  if (signals_) signals_->wait();
  std::lock_guard lock(signals_mu_);
  signals_ = std::unexpected(platform::OsError{});  // a further signal takes its default action
}

void DaemonRun::shut_down() {
  refuse_new_work(*daemon_);
  std::size_t terms_closed = daemon_->terms->close_all_terms();
  daemon_->supervisor->stop_all();
  (void)platform::remove_file(child_record_file_);  // nothing of ours is left running
  if (relay_) {
    stop_relay(*relay_);
    relay_.reset();
  }
  trigger_shutdown(*daemon_);
  accept_thread_.join();
  shutdown_watcher_.join();
  // The files go while the endpoint is still held, so no new daemon's files are removed.
  remove_if_ours(token_file_, token_);
  remove_if_ours(pid_file_, pid_text_);
  log_event("info", {{"event", "stopped"}, {"terms_closed", terms_closed}});
  connections_.close_all();
}

}  // namespace

std::string DaemonError::text() const {
  if (const auto* running = std::get_if<AlreadyRunning>(&kind)) {
    return fmt::format("a daemon is already running at {}", running->endpoint);
  }
  return std::get<Failed>(kind).text;
}

std::expected<void, DaemonError> run_daemon(DaemonOptions options) {
  DaemonRun run;
  if (auto opened = run.open(std::move(options)); !opened) return opened;
  run.serve();
  run.shut_down();
  return {};
}

}  // namespace kiv::daemon
