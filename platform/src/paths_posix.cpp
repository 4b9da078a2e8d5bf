#include "platform/src/paths.hpp"

#include "base/src/utf8.hpp"

namespace kiv::platform {

// POSIX paths are bytes; ours are UTF-8 already.
std::filesystem::path path_from_utf8(std::string_view text) { return std::filesystem::path(text); }

std::string path_to_utf8(const std::filesystem::path& path) {
  return base::to_utf8_lossy(path.native());
}

}  // namespace kiv::platform
