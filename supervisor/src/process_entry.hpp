#pragma once
// ProcessEntry: one supervised process as the registry, its task and callers share it.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "proto/src/messages.hpp"
#include "supervisor/src/control_queue.hpp"

namespace kiv::supervisor {

/// One supervised process: the ProcessSpec it was started from, its control queue and its status.
struct ProcessEntry {
  ProcessEntry(proto::ProcessSpec spec_, StopSender stop_tx_, proto::ProcessStatus status_)
      : spec(std::move(spec_)), stop_tx(std::move(stop_tx_)), status(std::move(status_)) {}

  const proto::ProcessSpec spec;  // a restart starts from this again
  const StopSender stop_tx;

  /// A copy of the current status.
  proto::ProcessStatus status_copy() const {
    std::lock_guard lock(mu);
    return status;
  }

  mutable std::mutex mu;  // guards `status`; never held across a wait
  proto::ProcessStatus status;
};

/// Sets the state and pid of `entry`, and its last error when `last_error` is given.
void set_process_state(ProcessEntry& entry, proto::ProcessState state, std::int64_t pid,
                       std::optional<std::string> last_error = std::nullopt);

}  // namespace kiv::supervisor
