#include "supervisor/tests/child/child_tree.hpp"

#include <csignal>
#include <cstdio>
#include <string>

namespace kiv::test_child {

// A shell's background job stays in the shell's process group, which is ours.
std::optional<platform::ProcessId> start_grandchild() {
  FILE* shell = ::popen("sleep 1000 </dev/null >/dev/null 2>&1 & echo $!", "r");
  if (shell == nullptr) return std::nullopt;
  char line[32] = {};
  const bool read = std::fgets(line, sizeof line, shell) != nullptr;
  if (::pclose(shell) != 0 || !read) return std::nullopt;
  try {
    return std::stoll(line);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

void ignore_stop_requests() {
  std::signal(SIGTERM, SIG_IGN);
  std::signal(SIGHUP, SIG_IGN);
}

}  // namespace kiv::test_child
