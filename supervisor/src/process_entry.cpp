#include "supervisor/src/process_entry.hpp"

#include <chrono>

namespace kiv::supervisor {

void set_process_state(ProcessEntry& entry, proto::ProcessState state, std::int64_t pid,
                       std::optional<std::string> last_error) {
  std::lock_guard lock(entry.mu);
  entry.status.state = state;
  entry.status.pid = pid;
  if (last_error) entry.status.last_error = std::move(*last_error);
}

std::int64_t now_ms() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
  return ms < 0 ? 0 : ms;
}

}  // namespace kiv::supervisor
