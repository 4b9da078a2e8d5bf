/*
 * Holds the daemon's shared state and the calls that guard its shutdown. The shutdown watch is set
 * once. The work gate pairs a shared lock held by each admitted call with an exclusive lock taken
 * on shut, so shutting waits for the admitted work to finish. Secret lookups check the daemon's
 * own pairs before the environment.
 */
#include "daemon/src/state.hpp"

#include "daemon/src/log_line.hpp"
#include "platform/src/clock.hpp"

namespace kiv::daemon {

std::optional<std::string> DaemonSecrets::get(std::string_view name) const {
  // A linear scan: the first matching pair wins, and a name with no pair falls through to the
  // environment.
  for (const auto& [key, value] : pairs_) {
    if (key == name) return value;
  }
  return supervisor::env_secret(name);
}

std::optional<std::string> EnvSecrets::get(std::string_view name) const {
  return supervisor::env_secret(name);
}

// started_at is stamped here, when the state is built.
Daemon::Daemon(std::string endpoint_, std::string owner_, std::vector<IssuedToken> tokens_,
               std::string journal_path, std::shared_ptr<pty::TermManager> terms_,
               std::shared_ptr<supervisor::Supervisor> supervisor_,
               std::shared_ptr<const supervisor::SecretSource> secrets_, std::string token_file_)
    : endpoint(std::move(endpoint_)),
      owner(std::move(owner_)),
      tokens(std::move(tokens_)),
      journal(std::move(journal_path)),
      terms(std::move(terms_)),
      supervisor(std::move(supervisor_)),
      secrets(std::move(secrets_)),
      started_at(platform::unix_time_ms()),
      token_file(std::move(token_file_)) {}

void trigger_shutdown(Daemon& daemon) {
  // Reading first means later calls leave the watch untouched.
  if (!daemon.shutdown.get()) daemon.shutdown.set(true);
}

void log_thread_start_failed(Daemon& daemon, std::string_view what, const std::string& error) {
  // admit gives the number of lines held back since the last one, or nothing while the throttle is
  // closed.
  auto held_back = daemon.thread_failure_log.admit();
  if (!held_back) return;
  log_event("error", {{"event", "thread_start_failed"},
                      {"for", std::string(what)},
                      {"error", error},
                      {"held_back", *held_back}});
}

bool shutdown_requested(const Daemon& daemon) { return daemon.shutdown.get(); }

std::optional<WorkGate::Pass> WorkGate::enter() {
  // The shared lock is taken before shut_ is read, so shut(), which needs the exclusive lock,
  // waits for every pass still held.
  Pass pass(mu_);
  // On refusal the pass is destroyed here, releasing the lock at once.
  if (shut_) return std::nullopt;
  return pass;
}

void WorkGate::shut() {
  std::unique_lock lock(mu_);
  shut_ = true;
}

void refuse_new_work(Daemon& daemon) { daemon.new_work.shut(); }

std::optional<WorkGate::Pass> admit_new_work(Daemon& daemon) {
  // The watch is checked first, so work is refused once shutdown is set, even if the gate is still
  // open.
  if (shutdown_requested(daemon)) return std::nullopt;
  return daemon.new_work.enter();
}

}  // namespace kiv::daemon
