#pragma once
// Supervisor: the registry of supervised processes and the operations on it.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/src/task_set.hpp"
#include "proto/src/messages.hpp"
#include "supervisor/src/child_start.hpp"
#include "supervisor/src/process_entry.hpp"
#include "supervisor/src/secret_source.hpp"
#include "supervisor/src/supervisor_error.hpp"

namespace kiv::supervisor {

/// Keeps named background programs running for the daemon: one entry per name, each
/// watched by a supervision thread of its own. Created once and shared; destroying it
/// stops every process and waits for every supervision thread.
class Supervisor {
 public:
  /// A supervisor whose children append their output to "{name}.log" in `log_dir`, with
  /// the real timings unless `settings` gives others (for tests).
  static std::shared_ptr<Supervisor> create(std::shared_ptr<const SecretSource> secrets,
                                            std::string log_dir, SupervisorSettings settings = {});

  Supervisor(const Supervisor&) = delete;
  Supervisor& operator=(const Supervisor&) = delete;
  ~Supervisor();

  /// Validates and starts `spec`, replacing a STOPPED or FAILED entry of its name.
  std::expected<proto::ProcessStatus, base::Error> start_process(const proto::ProcessSpec& spec);
  /// Stops the process and waits until its child is gone; STOPPED in every case.
  std::expected<proto::ProcessStatus, base::Error> stop_process(std::string_view name);
  /// Stops the process and starts its stored spec again as a new entry.
  std::expected<proto::ProcessStatus, base::Error> restart_process(std::string_view name);
  /// Stops every registered process, all at once.
  void stop_all();

  std::expected<std::shared_ptr<ProcessEntry>, base::Error> find_process(
      std::string_view name) const;
  std::optional<proto::ProcessStatus> process_status(std::string_view name) const;
  /// Every entry's status, sorted by name byte by byte.
  std::vector<proto::ProcessStatus> list_processes() const;

  const std::string& log_dir() const { return core_->log_dir; }

 private:
  explicit Supervisor(std::shared_ptr<SupervisorCore> core) : core_(std::move(core)) {}
  /// Starts the supervision thread of `entry`; the system's reason when it cannot.
  std::expected<void, std::string> start_task(platform::Child child,
                                              std::shared_ptr<ProcessEntry> entry,
                                              StopReceiver stop_rx);

  std::shared_ptr<SupervisorCore> core_;

  mutable std::mutex mu_;  // the registry lock; taken before an entry's lock
  std::map<std::string, std::shared_ptr<ProcessEntry>, std::less<>> processes_;

  /// The supervision threads, one per entry started; the destructor waits for them.
  base::TaskSet tasks_;
};

}  // namespace kiv::supervisor
