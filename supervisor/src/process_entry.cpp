/*
 * Updates an entry's shared status under its own mutex, keeping the previous last error unless a
 * new one is given.
 */
#include "supervisor/src/process_entry.hpp"

namespace kiv::supervisor {

void set_process_state(ProcessEntry& entry, proto::ProcessState state, std::int64_t pid,
                       std::optional<std::string> last_error) {
  std::lock_guard lock(entry.mu);
  entry.status.state = state;
  entry.status.pid = pid;
  if (last_error) entry.status.last_error = std::move(*last_error);
}

}  // namespace kiv::supervisor
