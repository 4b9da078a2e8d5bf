/*
 * Keeps the registry of named processes: a start validates the spec, spawns the first child under
 * the registry lock, records an entry and hands the child with its stop receiver to a supervision
 * thread. A stop goes through the entry's control queue and waits for the task's acknowledgement;
 * a restart is a stop followed by a fresh start of the stored spec. When both locks are needed,
 * the registry lock is taken before an entry's own mutex.
 */
#include "supervisor/src/supervisor.hpp"

#include <system_error>

#include "platform/src/clock.hpp"
#include "supervisor/src/supervision_loop.hpp"
#include "supervisor/src/validate_spec.hpp"

namespace kiv::supervisor {

namespace {

// Starting, running and back-off count as live: a name in any of them refuses a second start and
// gets a stop request.
bool is_active(proto::ProcessState state) {
  return state == proto::ProcessState::kStarting || state == proto::ProcessState::kRunning ||
         state == proto::ProcessState::kBackoff;
}

base::Error not_found(std::string_view name) {
  return {base::ErrorCode::kNotFound, "process " + std::string(name) + " not found"};
}

}  // namespace

std::shared_ptr<Supervisor> Supervisor::create(std::shared_ptr<const SecretSource> secrets,
                                               std::string log_dir, SupervisorSettings settings) {
  auto core = std::make_shared<SupervisorCore>(
      SupervisorCore{std::move(log_dir), std::move(settings), std::move(secrets)});
  return std::shared_ptr<Supervisor>(new Supervisor(std::move(core)));
}

Supervisor::~Supervisor() {
  // Stopping comes first, because join_all would otherwise wait on tasks whose children keep
  // running.
  stop_all();
  // Every task has been told to stop and ends by itself; none watches a stop token.
  tasks_.join_all();
}

std::expected<proto::ProcessStatus, base::Error> Supervisor::start_process(
    const proto::ProcessSpec& spec) {
  if (auto valid = validate_spec(spec); !valid) return std::unexpected(valid.error());
  auto queue = make_control_queue();
  if (!queue) {
    return std::unexpected(base::Error{base::ErrorCode::kFailedPrecondition,
                                       "cannot start " + spec.name + ": " + queue.error().text()});
  }
  auto& [stop_tx, stop_rx] = *queue;

  std::shared_ptr<ProcessEntry> entry;
  std::optional<platform::Child> child;
  {
    // Held over the whole start, so that two starts of one name cannot both succeed.
    std::lock_guard lock(mu_);
    // A STOPPED or FAILED entry of the same name does not block; insert_or_assign below replaces
    // it.
    if (auto it = processes_.find(spec.name);
        it != processes_.end() && is_active(it->second->status_copy().state)) {
      return std::unexpected(base::Error{base::ErrorCode::kAlreadyExists,
                                         "process " + spec.name + " is already running"});
    }
    auto started = spawn_child(*core_, spec);
    if (!started) {
      return std::unexpected(base::Error{base::ErrorCode::kFailedPrecondition,
                                         "cannot start " + spec.name + ": " + started.error()});
    }
    proto::ProcessStatus status{.name = spec.name,
                                .state = proto::ProcessState::kRunning,
                                .pid = started->pid(),
                                .restarts = 0,
                                .started_at = platform::unix_time_ms(),
                                .last_error = {}};
    entry = std::make_shared<ProcessEntry>(spec, std::move(stop_tx), std::move(status));
    processes_.insert_or_assign(spec.name, entry);
    child.emplace(std::move(*started));
  }
  // Copied before the task starts, so the returned status is the running one even if the task
  // changes it at once.
  auto status = entry->status_copy();
  if (auto started = start_task(std::move(*child), entry, std::move(stop_rx)); !started) {
    // Without its task nobody would watch the child: it has been ended with the task's
    // closure, and the start fails.
    std::string text = "no thread to supervise it: " + started.error();
    // The entry stays registered as FAILED, so a later start of the same name may replace it.
    set_process_state(*entry, proto::ProcessState::kFailed, 0, text);
    return std::unexpected(base::Error{base::ErrorCode::kFailedPrecondition,
                                       "cannot start " + spec.name + ": " + text});
  }
  return status;
}

std::expected<void, std::string> Supervisor::start_task(platform::Child child,
                                                        std::shared_ptr<ProcessEntry> entry,
                                                        StopReceiver stop_rx) {
  try {
    // The closure owns the child, the entry and the receiver, and holds the core as a pointer to
    // const; the stop token is ignored.
    tasks_.spawn([core = std::shared_ptr<const SupervisorCore>(core_), child = std::move(child),
                  entry = std::move(entry), stop_rx = std::move(stop_rx)](std::stop_token) mutable {
      supervise_process(std::move(child), std::move(core), std::move(entry), std::move(stop_rx));
    });
  } catch (const std::system_error& error) {
    return std::unexpected(std::string(error.what()));
  }
  return {};
}

std::expected<proto::ProcessStatus, base::Error> Supervisor::stop_process(std::string_view name) {
  auto entry = find_process(name);
  if (!entry) return std::unexpected(entry.error());
  ProcessEntry& e = **entry;
  if (is_active(e.status_copy().state)) {
    // A one-shot acknowledgement the task sends once the child is gone; when send fails because
    // the task has already ended, nothing is awaited.
    auto [ack_tx, ack_rx] = base::make_oneshot<std::monostate>();
    // Ends with the acknowledgement, or when the task ends and discards the request.
    if (e.stop_tx.send(StopRequest{std::move(ack_tx)})) (void)ack_rx.recv();
  }
  std::lock_guard lock(e.mu);
  // Overrides a FAILED state left by a task that ended on its own; an entry already STOPPED is
  // left as the task wrote it.
  if (e.status.state != proto::ProcessState::kStopped) {
    e.status.state = proto::ProcessState::kStopped;
    e.status.pid = 0;
  }
  return e.status;
}

std::expected<proto::ProcessStatus, base::Error> Supervisor::restart_process(
    std::string_view name) {
  auto entry = find_process(name);
  if (!entry) return std::unexpected(entry.error());
  // The stored spec is copied before stopping; start_process then validates it again and replaces
  // the old, now STOPPED entry.
  const proto::ProcessSpec spec = (*entry)->spec;
  if (auto stopped = stop_process(name); !stopped) return std::unexpected(stopped.error());
  return start_process(spec);
}

void Supervisor::stop_all() {
  std::vector<std::string> names;
  {
    std::lock_guard lock(mu_);
    // The names are copied out so the registry lock is not held while the stops wait for their
    // children.
    for (const auto& [name, entry] : processes_) names.push_back(name);
  }
  // All stops proceed at once; each already waits for its child to be gone.
  base::TaskSet stops;
  for (const auto& name : names) {
    try {
      // One thread per stop; the captured this stays valid because join_all below waits for every
      // one of them.
      stops.spawn([this, name](std::stop_token) { (void)stop_process(name); });
    } catch (const std::system_error&) {
      (void)stop_process(name);  // no thread to spare: this stop waits its turn
    }
  }
  stops.join_all();
}

std::expected<std::shared_ptr<ProcessEntry>, base::Error> Supervisor::find_process(
    std::string_view name) const {
  std::lock_guard lock(mu_);
  auto it = processes_.find(name);
  if (it == processes_.end()) return std::unexpected(not_found(name));
  return it->second;
}

// Unlike find_process, an unknown name gives none rather than an error, and the status is copied
// while the registry lock is held.
std::optional<proto::ProcessStatus> Supervisor::process_status(std::string_view name) const {
  std::lock_guard lock(mu_);
  auto it = processes_.find(name);
  if (it == processes_.end()) return std::nullopt;
  return it->second->status_copy();
}

std::vector<proto::ProcessStatus> Supervisor::list_processes() const {
  std::vector<proto::ProcessStatus> out;
  std::lock_guard lock(mu_);
  out.reserve(processes_.size());
  // The map is ordered by name, byte by byte, shorter prefix first.
  for (const auto& [name, entry] : processes_) out.push_back(entry->status_copy());
  return out;
}

}  // namespace kiv::supervisor
