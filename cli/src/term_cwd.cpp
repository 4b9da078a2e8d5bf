#include "cli/src/term_cwd.hpp"

#include <filesystem>
#include <system_error>

#include "platform/src/paths.hpp"

namespace kiv::cli {

std::string terminal_cwd(const std::optional<std::string>& path) {
  if (!path) return "";
  std::error_code failed;
  const std::filesystem::path absolute =
      std::filesystem::absolute(platform::path_from_utf8(*path), failed);
  if (failed || path->empty()) return *path;
  std::filesystem::path normal = absolute.lexically_normal();
  // "dir/." normalises to "dir/": no trailing separator, except on a root ("/", "C:\").
  if (!normal.has_filename() && normal != normal.root_path()) normal = normal.parent_path();
  return platform::path_to_utf8(normal);
}

}  // namespace kiv::cli
