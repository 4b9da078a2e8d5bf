/*
 * Walks the colon-separated entries in order and tries only absolute ones. It returns the first
 * regular file that access allows to execute; otherwise it returns the first regular file it saw,
 * or none.
 */
#include "platform/src/path_lookup.hpp"

#include <sys/stat.h>
#include <unistd.h>

namespace kiv::platform {

std::optional<std::string> find_on_path(std::string_view name, std::string_view path_list) {
  std::optional<std::string> not_executable;
  while (true) {
    const auto colon = path_list.find(':');
    const std::string_view dir = path_list.substr(0, colon);
    // Empty entries (as in "a::b") and relative ones such as "bin" do not start with '/' and are
    // skipped.
    if (dir.starts_with('/')) {
      std::string candidate(dir);
      if (!candidate.ends_with('/')) candidate += '/';
      candidate += name;
      struct stat info {};
      if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        if (!not_executable) not_executable = candidate;
      }
    }
    // The last entry has no colon; substr(0, npos) already took the whole rest.
    if (colon == std::string_view::npos) break;
    path_list.remove_prefix(colon + 1);
  }
  return not_executable;
}

}  // namespace kiv::platform
