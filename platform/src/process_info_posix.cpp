#include "platform/src/process_info.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <fstream>
#include <limits>
#include <string>

#include "platform/src/fd_posix.hpp"

namespace kiv::platform {

bool process_exists(ProcessId pid) {
  if (pid <= 0 || pid > std::numeric_limits<pid_t>::max()) return false;
  if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM) return false;
  // A zombie has ended; where no init reaps orphans it would look alive forever.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  const auto name_end = line.rfind(')');
  return name_end == std::string::npos || line.find(" Z", name_end) != name_end + 1;
}

std::uint64_t process_resident_bytes(ProcessId pid) {
  if (pid <= 0 || pid > std::numeric_limits<pid_t>::max()) return 0;
  const std::string path = "/proc/" + std::to_string(pid) + "/statm";
  OsHandle fd = adopt_fd(retry_eintr([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); }));
  if (!fd) return 0;
  char buf[128];
  const ssize_t n = retry_eintr([&] { return ::read(fd_of(fd), buf, sizeof buf - 1); });
  if (n <= 0) return 0;
  // statm: total program size, then resident pages, separated by blanks.
  const char* end = buf + n;
  const char* p = buf;
  while (p < end && *p != ' ') ++p;
  if (p == end) return 0;
  ++p;
  std::uint64_t pages = 0;
  if (std::from_chars(p, end, pages).ec != std::errc{}) return 0;
  static const std::uint64_t page_size = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  return pages * page_size;
}

// SIGKILL, since a stopped process keeps any other signal pending until it is continued.
std::string force_end_command(ProcessId pid) { return "kill -KILL " + std::to_string(pid); }

}  // namespace kiv::platform
