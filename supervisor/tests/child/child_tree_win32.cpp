#include "supervisor/tests/child/child_tree.hpp"

#include <csignal>

#include "platform/src/current_process.hpp"
#include "platform/src/spawn.hpp"

namespace kiv::test_child {

// A program we start is in our job as well as in a job of its own: ending our job ends it.
std::optional<platform::ProcessId> start_grandchild() {
  auto self = platform::current_executable();
  if (!self) return std::nullopt;
  platform::SpawnOptions options;
  options.argv = {*self, "sleep", "1000"};
  auto grandchild = platform::spawn(options);
  if (!grandchild) return std::nullopt;
  const platform::ProcessId pid = grandchild->pid();
  grandchild->detach();
  return pid;
}

// The C runtime turns Ctrl+C and Ctrl+Break into these two; ignoring them ignores the keys.
void ignore_stop_requests() {
  std::signal(SIGINT, SIG_IGN);
  std::signal(SIGBREAK, SIG_IGN);
}

}  // namespace kiv::test_child
