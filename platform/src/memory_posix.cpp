/*
 * Reads the resident page count of one process from its /proc statm file and scales it by the
 * system page size. Any failure to open, read or parse the file gives 0.
 */
#include "platform/src/memory.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <string>

#include "platform/src/fd.hpp"

namespace kiv::platform {

std::uint64_t process_resident_bytes(int pid) {
  if (pid <= 0) return 0;
  const std::string path = "/proc/" + std::to_string(pid) + "/statm";
  Fd fd(retry_eintr([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); }));
  if (!fd) return 0;
  char buf[128];
  // Parsing below is bounded by `end`, so no terminator is written into buf.
  const ssize_t n = retry_eintr([&] { return ::read(fd.get(), buf, sizeof buf - 1); });
  if (n <= 0) return 0;
  // statm: total program size, then resident pages, separated by blanks.
  const char* end = buf + n;
  const char* p = buf;
  while (p < end && *p != ' ') ++p;
  // With no blank in the data, the second field is missing.
  if (p == end) return 0;
  ++p;
  std::uint64_t pages = 0;
  if (std::from_chars(p, end, pages).ec != std::errc{}) return 0;
  // Asked once per process and cached. With a 4096-byte page, 1000 resident pages come to 4096000
  // bytes.
  static const std::uint64_t page_size = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  return pages * page_size;
}

}  // namespace kiv::platform
