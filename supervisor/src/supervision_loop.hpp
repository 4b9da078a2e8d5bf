#pragma once
// The task that keeps one supervised process alive: watch, stop, back off, restart.

#include <memory>

#include "platform/src/spawn.hpp"
#include "supervisor/src/child_start.hpp"
#include "supervisor/src/control_queue.hpp"
#include "supervisor/src/process_entry.hpp"

namespace kiv::supervisor {

/// Runs on the calling thread until the process is STOPPED or FAILED. Owns `child`; every
/// change shows only in the entry's status. A child still running at the end is killed.
void supervise_process(platform::Child child, std::shared_ptr<const SupervisorCore> core,
                       std::shared_ptr<ProcessEntry> entry, StopReceiver stop_rx);

}  // namespace kiv::supervisor
