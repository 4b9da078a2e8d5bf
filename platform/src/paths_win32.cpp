#include "platform/src/paths.hpp"

#include "platform/src/wide_win32.hpp"

namespace kiv::platform {

// Windows paths are UTF-16; the narrow path constructor would use the ANSI code page.
std::filesystem::path path_from_utf8(std::string_view text) { return std::filesystem::path(to_wide(text)); }

std::string path_to_utf8(const std::filesystem::path& path) { return from_wide(path.native()); }

}  // namespace kiv::platform
