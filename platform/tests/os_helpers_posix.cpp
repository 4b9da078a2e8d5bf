/*
 * Implements the test helpers on Linux by reading /proc and making single system calls.
 * live_children and thread_is_waiting read a stat file through state_and_parent, while
 * count_processes_with_args splits each process's cmdline instead.
 */
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/src/current_process.hpp"
#include "platform/src/os_error_posix.hpp"
#include "platform/tests/os_helpers.hpp"

namespace kiv::platform {

namespace {

constexpr uid_t kNobody = 65534;

/// The state letter and parent id from /proc/<pid>/stat (or a thread's
/// /proc/self/task/<tid>/stat), or none when it cannot be read.
std::optional<std::pair<char, ProcessId>> state_and_parent(const std::filesystem::path& stat_path) {
  std::ifstream in(stat_path);
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The command name in parentheses may itself hold spaces or ')', so the last ')' is used; for
  // "42 (a) b) S 7 ..." this gives state 'S' and parent 7.
  const auto paren = stat.rfind(')');
  if (paren == std::string::npos) return std::nullopt;
  char state = 0;
  ProcessId parent = 0;
  // An unreadable file has no ')' and returned none above; a tail that fails to parse leaves state
  // and parent at 0.
  std::istringstream(stat.substr(paren + 1)) >> state >> parent;
  return std::pair{state, parent};
}

}  // namespace

void set_env_for_test(const std::string& name, const std::optional<std::string>& value) {
  if (value) {
    ::setenv(name.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name.c_str());
  }
}

bool kill_process(ProcessId pid) {
  return pid > 0 && ::kill(static_cast<pid_t>(pid), SIGKILL) == 0;
}

std::vector<ProcessId> live_children() {
  std::vector<ProcessId> pids;
  const ProcessId self = current_pid();
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    auto facts = state_and_parent(entry.path() / "stat");
    // A zombie ('Z') has ended and only waits to be reaped, so it is not listed as live.
    if (facts && facts->second == self && facts->first != 'Z') pids.push_back(std::stoll(name));
  }
  return pids;
}

std::set<int> open_handles() {
  std::set<int> fds;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    fds.insert(std::stoi(entry.path().filename().string()));
  }
  return fds;
}

std::uint64_t current_thread_number() { return static_cast<std::uint64_t>(::gettid()); }

std::optional<bool> thread_is_waiting(std::uint64_t number) {
  // "S": asleep until something wakes it; a thread that has ended has no file left.
  const auto facts = state_and_parent("/proc/self/task/" + std::to_string(number) + "/stat");
  // Only 'S' counts; any other state, including the 'D' kind of sleep, reads false.
  return facts && facts->first == 'S';
}

bool is_superuser() { return ::geteuid() == 0; }

bool running_under_wine() { return false; }

bool give_to_nobody(const std::string& path) {
  return ::chown(path.c_str(), kNobody, kNobody) == 0;
}

std::size_t count_processes_with_args(const std::vector<std::string>& args) {
  std::size_t count = 0;
  std::error_code ec;
  // With an error code, a /proc that cannot be opened gives no entries and a count of zero.
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "cmdline", std::ios::binary);
    const std::string cmdline(std::istreambuf_iterator<char>(in), {});
    std::vector<std::string> argv;  // a zombie's is empty
    // cmdline holds NUL-separated arguments: "sleep\0" "60\0" yields {"sleep", "60"}, and a last
    // argument without a trailing NUL is still taken whole.
    for (std::size_t at = 0; at < cmdline.size();) {
      std::size_t end = cmdline.find('\0', at);
      if (end == std::string::npos) end = cmdline.size();
      argv.push_back(cmdline.substr(at, end - at));
      at = end + 1;
    }
    // The program name is dropped first, so args {"60"} matches a process run as "sleep 60".
    if (!argv.empty() && std::vector<std::string>(argv.begin() + 1, argv.end()) == args) ++count;
  }
  return count;
}

std::optional<bool> is_owner_only(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  // 07777 also keeps the setuid, setgid and sticky bits, so any of them being set fails the check.
  return (st.st_mode & 07777) == (S_ISDIR(st.st_mode) ? 0700u : 0600u);
}

std::string not_found_text() { return os_error_from_errno(ENOENT, "open").reason(); }

}  // namespace kiv::platform
