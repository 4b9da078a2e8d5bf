#pragma once
// The record of the children the supervisor runs, kept in the home so that a daemon that
// follows one that died can end what it left running.

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "platform/src/process_identity.hpp"

namespace kiv::supervisor {

/// Keeps a file (owner-only) with the identity, pid and start time, of the current child of
/// every supervised process, rewritten whole at each start. A daemon that stops in order
/// removes it once every child is stopped; one that finds it at start-up knows that the
/// daemon before it died without its shutdown, and ends what it names.
class ChildRecord {
 public:
  explicit ChildRecord(std::string path) : path_(std::move(path)) {}

  /// Notes that `pid` now runs for the process `name`, in place of its child before.
  void note(const std::string& name, std::int64_t pid);

  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::mutex mu_;
  std::map<std::string, platform::ProcessIdentity> children_;  // guarded by mu_
};

/// Ends every process that the record at `path` names and that still runs as the same run
/// (a reused pid is left alone), together with its process group, then removes the record.
/// Gives how many were ended; a missing or unreadable record ends nothing.
std::size_t end_recorded_children(const std::string& path);

}  // namespace kiv::supervisor
