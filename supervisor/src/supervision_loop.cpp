#include "supervisor/src/supervision_loop.hpp"

#include <chrono>
#include <random>
#include <thread>
#include <variant>

#include "platform/src/clock.hpp"
#include "supervisor/src/restart_policy.hpp"

namespace kiv::supervisor {

namespace {

using Clock = std::chrono::steady_clock;

/// The task is over: the process is STOPPED or FAILED.
struct TaskEnded {};
/// The child failed; the text goes into the status.
struct ChildFailed {
  std::string text;
};
using WatchOutcome = std::variant<TaskEnded, ChildFailed>;

/// The events a watch can wake up for.
enum class Event { kChildEnded, kControl, kTick };

/// The state of one supervision task.
class SupervisionTask {
 public:
  SupervisionTask(platform::Child child, std::shared_ptr<const SupervisorCore> core,
                  std::shared_ptr<ProcessEntry> entry, StopReceiver stop_rx)
      : core_(std::move(core)),
        entry_(std::move(entry)),
        policy_(RestartPolicy::from(entry_->spec.limits)),
        failures_(policy_.restart_window),
        stop_rx_(std::move(stop_rx)),
        rng_(static_cast<unsigned>(Clock::now().time_since_epoch().count())),
        child_(std::move(child)) {}

  void run() {
    for (;;) {
      auto outcome = watch();
      auto* failed = std::get_if<ChildFailed>(&outcome);
      if (failed == nullptr || !restart_after(std::move(failed->text))) return;
    }
  }

 private:
  /// Waits for the child to end, a stop, or a memory sample over the limit.
  WatchOutcome watch() {
    const bool sampling = policy_.memory_limit_mb != 0;
    const auto period = core_->settings.memory_sample_period;
    auto next_tick = Clock::now() + period;
    for (;;) {
      auto ready =
          child_.wait_event(&stop_rx_.wakeup(), sampling ? std::optional(next_tick) : std::nullopt);
      if (!ready) {
        child_.kill_and_reap();
        return ChildFailed{"wait failed: " + ready.error().reason()};
      }
      Event events[3];
      std::size_t count = 0;
      if (ready->exited) events[count++] = Event::kChildEnded;
      if (ready->woken) events[count++] = Event::kControl;
      if (sampling && Clock::now() >= next_tick) events[count++] = Event::kTick;
      if (count == 0) continue;
      // No event has priority over another: a tie is broken at random.
      switch (events[std::uniform_int_distribution<std::size_t>(0, count - 1)(rng_)]) {
        case Event::kControl:
          if (auto stop = stop_rx_.take()) {
            child_.kill_and_reap();
            finish_stopped(std::move(*stop));
            return TaskEnded{};
          }
          break;
        case Event::kChildEnded:
          if (auto ended = child_ended()) return *ended;
          break;
        case Event::kTick:
          next_tick += period;
          // Ticks missed while busy are dropped, not made up in a burst.
          if (next_tick <= Clock::now()) next_tick = Clock::now() + period;
          if (over_memory_limit()) {
            child_.kill_and_reap();
            return ChildFailed{"memory limit " + std::to_string(policy_.memory_limit_mb) +
                               " MB exceeded"};
          }
          break;
      }
    }
  }

  /// The outcome of a child that was seen to end; none if it turns out to run still.
  std::optional<WatchOutcome> child_ended() {
    auto status = child_.try_wait();
    if (!status) {
      child_.kill_and_reap();
      return ChildFailed{"wait failed: " + status.error().reason()};
    }
    if (!*status) return std::nullopt;
    if (**status == platform::ExitStatus{}) {
      set_process_state(*entry_, proto::ProcessState::kStopped, 0);
      return TaskEnded{};
    }
    return ChildFailed{(*status)->text()};
  }

  bool over_memory_limit() {
    if (child_.reaped()) return false;
    const std::uint64_t limit = std::uint64_t{policy_.memory_limit_mb} * 1024 * 1024;
    return core_->settings.memory_bytes(child_.pid()) > limit;
  }

  /// Backs off and starts the child again, until it runs (true) or the task ends (false).
  bool restart_after(std::string text) {
    for (;;) {
      set_process_state(*entry_, proto::ProcessState::kBackoff, 0, text);
      const std::size_t failures = failures_.record(Clock::now());
      if (failures > policy_.max_restarts) {
        set_process_state(*entry_, proto::ProcessState::kFailed, 0, text);
        return false;
      }
      if (auto stop =
              wait_backoff(Clock::now() + backoff_delay(core_->settings.backoff_base, failures))) {
        finish_stopped(std::move(*stop));
        return false;
      }
      set_process_state(*entry_, proto::ProcessState::kStarting, 0);
      auto started = spawn_child(*core_, entry_->spec);
      if (started) child_ = std::move(*started);  // the old child is already gone
      std::lock_guard lock(entry_->mu);
      entry_->status.restarts += 1;
      if (started) {
        entry_->status.state = proto::ProcessState::kRunning;
        entry_->status.pid = child_.pid();
        entry_->status.started_at = platform::unix_time_ms();
        return true;
      }
      text = std::move(started.error());
    }
  }

  /// Waits until `deadline`; a stop that arrives first is returned.
  std::optional<Stop> wait_backoff(Clock::time_point deadline) {
    for (;;) {
      auto woken = stop_rx_.wakeup().wait_until(deadline);
      if (!woken) {
        // Without a working wait, still keep the delay rather than restart at once.
        std::this_thread::sleep_until(deadline);
        return std::nullopt;
      }
      if (!*woken) return std::nullopt;
      if (auto stop = stop_rx_.take()) return stop;
    }
  }

  void finish_stopped(Stop stop) {
    set_process_state(*entry_, proto::ProcessState::kStopped, 0);
    if (stop.request) stop.request->ack.send(std::monostate{});
  }

  std::shared_ptr<const SupervisorCore> core_;
  std::shared_ptr<ProcessEntry> entry_;
  RestartPolicy policy_;
  FailureWindow failures_;
  StopReceiver stop_rx_;
  std::minstd_rand rng_;
  // Declared last so it goes first: a child still running is killed before the queued
  // stop requests are discarded and their callers go on.
  platform::Child child_;
};

}  // namespace

void supervise_process(platform::Child child, std::shared_ptr<const SupervisorCore> core,
                       std::shared_ptr<ProcessEntry> entry, StopReceiver stop_rx) {
  SupervisionTask(std::move(child), std::move(core), std::move(entry), std::move(stop_rx)).run();
}

}  // namespace kiv::supervisor
