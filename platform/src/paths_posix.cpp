/*
 * On POSIX the UTF-8 text goes into a path unchanged; back out, invalid bytes become U+FFFD.
 * normal_absolute_path uses std::filesystem's absolute and lexical normalization.
 */
#include "platform/src/paths.hpp"

#include "base/src/utf8.hpp"

namespace kiv::platform {

// POSIX paths are bytes; ours are UTF-8 already.
std::filesystem::path path_from_utf8(std::string_view text) { return std::filesystem::path(text); }

std::string path_to_utf8(const std::filesystem::path& path) {
  return base::to_utf8_lossy(path.native());
}

std::optional<std::string> normal_absolute_path(std::string_view path) {
  std::error_code ec;
  auto absolute = std::filesystem::absolute(path_from_utf8(path), ec);
  // Fails when the current directory cannot be found.
  if (ec) return std::nullopt;
  std::filesystem::path normal = absolute.lexically_normal();
  // lexically_normal keeps a trailing separator: "/a/b/./" gives "/a/b/", whose parent_path is
  // "/a/b"; the root "/" stays as it is.
  if (!normal.has_filename() && normal != normal.root_path()) normal = normal.parent_path();
  return path_to_utf8(normal);
}

}  // namespace kiv::platform
