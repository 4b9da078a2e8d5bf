#pragma once
// What reading a directory tree does the same way on every system: checking and splitting
// relative paths, and deciding a file's outcome from its kind and size.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/src/dir_tree.hpp"

namespace kiv::platform {

/// The characters besides NUL and "/" that the system reads inside a name as a step to
/// somewhere else (on Windows "\" and the drive's ":"); defined by each system's backend.
extern const std::string_view kOtherNameSeparators;

/// A component we may look up below a directory: one plain name, nothing that climbs out.
bool plain_name(std::string_view name);

/// The "/"-separated components of `path` ("" has none); none when one of them is not a
/// plain name.
std::optional<std::vector<std::string_view>> components(std::string_view path);

/// A relative file path split at its last "/": the directory ("" for the root) and the name.
struct SplitPath {
  std::string_view dir;
  std::string_view base;
};
SplitPath split_last(std::string_view relative);

/// `error` told about the whole path that was asked for rather than the part that failed.
OsError about(OsError error, std::string op, std::string object);

/// The outcome a file of `kind` and `size` bytes gets without being read; none for a regular
/// file of at most `limit` bytes, which is to be read.
std::optional<FileRead> settle_without_reading(EntryKind kind, std::uint64_t size,
                                               std::size_t limit);

}  // namespace kiv::platform
