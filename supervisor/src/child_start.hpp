#pragma once
// Starting one child of a supervised process: secrets, log file and the process itself.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "platform/src/process_info.hpp"
#include "platform/src/spawn.hpp"
#include "proto/src/messages.hpp"
#include "supervisor/src/secret_source.hpp"

namespace kiv::supervisor {

/// Reads the resident memory of one process by its id; 0 when the process is gone.
using MemoryProbe = std::function<std::uint64_t(platform::ProcessId pid)>;

/// Told of every child started: the supervised process's name and the child's pid. The
/// daemon records them, so that the one after it can end what it leaves if it dies.
using ChildStarted = std::function<void(const std::string& name, platform::ProcessId pid)>;

/// The timings and the memory probe of a supervisor. The defaults are the real ones;
/// tests shorten the timings and inject the probe.
struct SupervisorSettings {
  std::chrono::nanoseconds backoff_base = std::chrono::milliseconds(500);
  std::chrono::nanoseconds memory_sample_period = std::chrono::seconds(2);
  MemoryProbe memory_bytes = platform::process_resident_bytes;
  /// Told of every child started; empty tells nobody.
  ChildStarted child_started{};
};

/// What every start of a child and every supervision task reads; never changed once a
/// task holds it.
struct SupervisorCore {
  std::string log_dir;
  SupervisorSettings settings;
  std::shared_ptr<const SecretSource> secrets;
};

/// Starts `spec` (already validated): resolves its secrets, appends its output to
/// "{name}.log" in the log directory and puts the secrets into its environment only; tells
/// `child_started` of the child.
/// The error is the text the status or the caller shows: "secret {} is not available",
/// "log dir: {}", "log file: {}" or "spawn failed: {}".
std::expected<platform::Child, std::string> spawn_child(const SupervisorCore& core,
                                                        const proto::ProcessSpec& spec);

}  // namespace kiv::supervisor
