#pragma once
// The record of the programs the daemon runs (supervised children and terminal programs),
// kept in the home so that a daemon that follows one that died can end what it left running.

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/src/process_identity.hpp"

namespace kiv::daemon {

/// What a recorded program is to the daemon.
enum class ChildKind { kProcess, kTerminal };

/// "process" or "terminal", as the record and the log lines name the kind.
std::string_view child_kind_word(ChildKind kind);

/// A program that a dead daemon left running, as the next one found and ended it.
struct Leftover {
  ChildKind kind = ChildKind::kProcess;
  std::string name;  // the supervised process's name, or the terminal's id
  platform::ProcessIdentity identity;
  bool operator==(const Leftover&) const = default;
};

/// Keeps a file (owner-only) with the identity, pid and start time, of every program the
/// daemon runs: the current child of each supervised process and the program of each
/// terminal, rewritten whole at each change. A daemon that stops in order removes it once
/// everything is stopped; one that finds it at start-up knows that the daemon before it died
/// without its shutdown, and ends what it names (end_recorded_children).
class ChildRecord {
 public:
  explicit ChildRecord(std::string path) : path_(std::move(path)) {}

  /// Notes that `pid` now runs as `name` of `kind`, in place of the program before it; none
  /// (or a program that has already ended) forgets it.
  void note(ChildKind kind, const std::string& name, std::optional<platform::ProcessId> pid);

  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::mutex mu_;
  std::map<std::pair<ChildKind, std::string>, platform::ProcessIdentity>
      children_;  // guarded by mu_
};

/// Ends every program that the record at `path` names and that still runs as the same run
/// (a reused pid is left alone), together with its process group, then removes the record.
/// Gives those ended; a missing or unreadable record ends nothing.
std::vector<Leftover> end_recorded_children(const std::string& path);

}  // namespace kiv::daemon
