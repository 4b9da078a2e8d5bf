#pragma once
// The daemon's shared state and the records it holds.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/src/watch.hpp"
#include "daemon/src/client_memory.hpp"
#include "daemon/src/journal.hpp"
#include "daemon/src/limits.hpp"
#include "daemon/src/log_throttle.hpp"
#include "daemon/src/relay.hpp"
#include "daemon/src/threads.hpp"
#include "proto/src/messages.hpp"
#include "pty/src/term_manager.hpp"
#include "supervisor/src/secret_source.hpp"
#include "supervisor/src/supervisor.hpp"

namespace kiv::daemon {

/// A token that a hello may present: the grants of its sessions and the client kinds
/// allowed to present it.
struct IssuedToken {
  std::string token;
  std::vector<proto::PortGrant> grants;
  std::vector<proto::ClientKind> kinds;
};

/// What a successful hello yields; lives as long as its connection.
struct Session {
  std::string id;  // "s_" and 12 id characters
  std::string client_name;
  std::vector<proto::PortGrant> grants;
  proto::ClientKind kind = proto::ClientKind::kUnspecified;
};

/// Ordered (name, value) pairs that the daemon offers to the processes it supervises.
using EnvPairs = std::vector<std::pair<std::string, std::string>>;

/// The supervisor's secret source: the daemon's own pairs first, then the environment.
class DaemonSecrets : public supervisor::SecretSource {
 public:
  explicit DaemonSecrets(EnvPairs pairs) : pairs_(std::move(pairs)) {}
  std::optional<std::string> get(std::string_view name) const override;

 private:
  EnvPairs pairs_;
};

/// The secret source of terminal requests: the daemon's own environment only.
class EnvSecrets : public supervisor::SecretSource {
 public:
  std::optional<std::string> get(std::string_view name) const override;
};

/// Admits calls that create work (a terminal, a process) until the shutdown begins, and lets
/// the shutdown wait for those already admitted, so that none starts behind its back.
class WorkGate {
 public:
  /// Held by one admitted piece of work until it is done.
  using Pass = std::shared_lock<std::shared_mutex>;
  /// A pass, or none once the gate is shut.
  std::optional<Pass> enter();
  /// Admits nothing more; returns once every admitted piece of work has let go of its pass.
  void shut();

 private:
  std::shared_mutex mu_;
  bool shut_ = false;  // guarded by mu_
};

/// Everything the daemon's parts share. Built once at start-up; connections hold it
/// strongly, the relay only weakly.
struct Daemon {
  Daemon(std::string endpoint, std::string owner, std::vector<IssuedToken> tokens,
         std::string journal_path, std::shared_ptr<pty::TermManager> terms,
         std::shared_ptr<supervisor::Supervisor> supervisor,
         std::shared_ptr<const supervisor::SecretSource> secrets, std::string token_file = {});

  const std::string endpoint;
  const std::string owner;  // sent as HelloResponse.on_behalf_of
  const std::vector<IssuedToken> tokens;
  Journal journal;
  const std::shared_ptr<pty::TermManager> terms;
  const std::shared_ptr<supervisor::Supervisor> supervisor;
  const std::shared_ptr<const supervisor::SecretSource> secrets;
  const std::int64_t started_at;  // Unix milliseconds
  const std::string token_file;   // where clients read the CLI token; named in hints
  /// Set once to true, by the shutdown call or by the daemon's own shutdown; never reset.
  base::Watch<bool> shutdown{false};
  /// Shut when the shutdown sequence begins (before the watch, on Ctrl+C): from then on no
  /// call may create a terminal or start a process that the sequence would miss.
  WorkGate new_work;

  /// What one client may hold; set before the daemon serves, then only read.
  DaemonLimits limits;
  /// The bytes held for all clients together, against limits.client_bytes; shared with the
  /// terminal host. Set before the daemon serves.
  std::shared_ptr<base::ByteBudget> client_memory =
      std::make_shared<base::ByteBudget>(DaemonLimits{}.client_bytes);
  /// Starts the threads of connections and their streams; set before the daemon serves.
  ThreadStarter threads;
  /// Keeps "thread_start_failed" lines, which exhaustion repeats, from flooding the log.
  LogThrottle thread_failure_log{std::chrono::seconds(5)};

  std::mutex sessions_mu;
  std::map<std::string, Session, std::less<>> sessions;

  std::mutex relay_mu;
  /// The relay's status watch; empty while no relay runs.
  std::shared_ptr<const base::Watch<RelayLinkStatus>> relay;
};

/// Starts the daemon's shutdown (and ends the accept loop). Later calls change nothing.
void trigger_shutdown(Daemon& daemon);

/// Logs "thread_start_failed" for `what` (a connection, an attachment) with the system's
/// reason, at most once every few seconds while it repeats.
void log_thread_start_failed(Daemon& daemon, std::string_view what, const std::string& error);

/// Whether the shutdown watch is set.
bool shutdown_requested(const Daemon& daemon);

/// From now on calls that would create work are refused; returns once those already
/// admitted have finished.
void refuse_new_work(Daemon& daemon);

/// A pass for a call that creates work, held while it works; none once the shutdown has
/// begun.
std::optional<WorkGate::Pass> admit_new_work(Daemon& daemon);

}  // namespace kiv::daemon
