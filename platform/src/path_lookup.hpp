#pragma once
// Finding a program on PATH by our own rules.

#include <optional>
#include <string>
#include <string_view>

namespace kiv::platform {

/// The program `name` on the absolute entries of `path_list` (PATH's text; relative and empty
/// entries are skipped): the first regular file we may execute, else the first regular file
/// at all (so that running it reports why it cannot run), else none. A directory we cannot
/// read counts as not holding it.
std::optional<std::string> find_on_path(std::string_view name, std::string_view path_list);

}  // namespace kiv::platform
