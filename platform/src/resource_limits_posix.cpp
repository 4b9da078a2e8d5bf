/*
 * Reads and sets this process's soft RLIMIT_NOFILE; the setter first reads the current pair so the
 * hard limit is written back unchanged.
 */
#include "platform/src/resource_limits.hpp"

#include <sys/resource.h>

#include "platform/src/os_error_posix.hpp"

namespace kiv::platform {

std::optional<std::uint64_t> open_file_limit() {
  rlimit limit{};
  // A failed read gives none, the same answer as an unlimited budget.
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(limit.rlim_cur);
}

std::expected<void, OsError> set_open_file_limit(std::uint64_t count) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
    return std::unexpected(last_os_error("read the descriptor limit"));
  }
  limit.rlim_cur = static_cast<rlim_t>(count);
  // A request above a finite hard limit is lowered to it instead of failing; for example 100000
  // with a hard limit of 4096 sets 4096.
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_cur > limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
  }
  if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) {
    return std::unexpected(last_os_error("set the descriptor limit"));
  }
  return {};
}

}  // namespace kiv::platform
