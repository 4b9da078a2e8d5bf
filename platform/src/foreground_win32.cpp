#include "platform/src/foreground.hpp"

#include <windows.h>

#include "platform/src/spawn_win32.hpp"

namespace kiv::platform {
namespace {

BOOL WINAPI leave_to_the_child(DWORD type) {
  return type == CTRL_C_EVENT || type == CTRL_BREAK_EVENT;
}

/// Keeps Ctrl+C and Ctrl+Break from ending us while alive, so the child alone answers them.
/// (A handler, not the ignore flag: the flag would be inherited by the child.)
class LeaveConsoleKeysToChild {
 public:
  LeaveConsoleKeysToChild() { ::SetConsoleCtrlHandler(leave_to_the_child, TRUE); }
  ~LeaveConsoleKeysToChild() { ::SetConsoleCtrlHandler(leave_to_the_child, FALSE); }
  LeaveConsoleKeysToChild(const LeaveConsoleKeysToChild&) = delete;
  LeaveConsoleKeysToChild& operator=(const LeaveConsoleKeysToChild&) = delete;
};

}  // namespace

std::expected<ExitStatus, OsError> run_foreground(const std::string& path,
                                                  const std::vector<std::string>& argv) {
  SpawnOptions options;
  options.argv = argv;
  options.output = OutputMode::kInherit;
  LeaveConsoleKeysToChild keys;
  auto child = launch(options, LaunchMode{.console = nullptr, .foreground = true, .program = path});
  if (!child) return std::unexpected(child.error());
  return child->wait();
}

}  // namespace kiv::platform
