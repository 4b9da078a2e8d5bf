#pragma once
// Telling one run of a process from another that later got the same id, and ending it.

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>

#include "platform/src/os_error.hpp"
#include "platform/src/process_id.hpp"

namespace kiv::platform {

/// One run of a process: its id and when it began. Ids are reused; the pair is not.
struct ProcessIdentity {
  ProcessId pid = 0;
  /// When the process began, in the system's own units (comparable only with each other).
  std::uint64_t start_time = 0;
  bool operator==(const ProcessIdentity&) const = default;
};

/// The identity of the process that runs now as `pid`; none when there is none.
std::optional<ProcessIdentity> identify_process(ProcessId pid);

/// Kills the process `who` together with its process group (the children we start lead
/// their own), but only while that same run is alive: a reused id is left alone. Waits up
/// to `wait` for it to end. True when it was running and has been ended.
std::expected<bool, OsError> end_process_group(const ProcessIdentity& who,
                                               std::chrono::milliseconds wait);

}  // namespace kiv::platform
