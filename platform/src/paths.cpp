/*
 * Converts both parts to paths, joins them with operator/, and converts back to UTF-8.
 */
#include "platform/src/paths.hpp"

namespace kiv::platform {

std::string join_path(std::string_view dir, std::string_view name) {
  return path_to_utf8(path_from_utf8(dir) / path_from_utf8(name));
}

}  // namespace kiv::platform
