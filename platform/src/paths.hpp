#pragma once
// Our UTF-8 texts as std::filesystem paths and back. A path's narrow constructor takes the
// system's narrow encoding, which is not UTF-8 everywhere: every path made from our texts,
// and every text made from a path, goes through these two.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::platform {

/// The path named by the UTF-8 text `text`.
std::filesystem::path path_from_utf8(std::string_view text);

/// The text of `path` as UTF-8; bytes that are not UTF-8 become U+FFFD.
std::string path_to_utf8(const std::filesystem::path& path);

/// `path` made absolute against the current directory and put in one normal spelling, without
/// looking at the file system: no "." or ".." steps, no doubled separator, no separator at the
/// end but a root's, the system's own separators (on Windows drive and UNC roots alike). None
/// when there is no current directory to go from.
std::optional<std::string> normal_absolute_path(std::string_view path);

/// The UTF-8 text of `name` inside the directory `dir`, joined the system's way.
std::string join_path(std::string_view dir, std::string_view name);

}  // namespace kiv::platform
