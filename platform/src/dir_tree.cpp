/*
 * Checks and splits "/"-separated relative paths, decides a file's outcome from its kind and size
 * without reading it, and resolves directories for TreeFileReader. open_dir keeps the handles of
 * the last directory path, reuses those that share its leading components, and opens the rest one
 * at a time through the backend's open_last_name.
 */
#include "platform/src/dir_tree.hpp"

#include "platform/src/dir_tree_walk.hpp"

namespace kiv::platform {

bool plain_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  // The two-byte view lets NUL count as a separator; a plain literal would end before it.
  if (name.find_first_of(std::string_view("\0/", 2)) != std::string_view::npos) return false;
  return name.find_first_of(kOtherNameSeparators) == std::string_view::npos;
}

std::optional<std::vector<std::string_view>> components(std::string_view path) {
  std::vector<std::string_view> parts;
  // "" is the root with no parts, while "a//b" or "a/" yields an empty part that plain_name
  // refuses.
  if (path.empty()) return parts;
  for (;;) {
    const auto slash = path.find('/');
    const std::string_view part = path.substr(0, slash);
    if (!plain_name(part)) return std::nullopt;
    parts.push_back(part);
    if (slash == std::string_view::npos) return parts;
    path.remove_prefix(slash + 1);
  }
}

SplitPath split_last(std::string_view relative) {
  const auto slash = relative.rfind('/');
  if (slash == std::string_view::npos) return {std::string_view(), relative};
  return {relative.substr(0, slash), relative.substr(slash + 1)};
}

OsError about(OsError error, std::string op, std::string object) {
  error.op = std::move(op);
  error.object = std::move(object);
  return error;
}

std::optional<FileRead> settle_without_reading(EntryKind kind, std::uint64_t size,
                                               std::size_t limit) {
  switch (kind) {
    case EntryKind::kDirectory: return FileRead{FileReadOutcome::kDirectory};
    case EntryKind::kLink: return FileRead{FileReadOutcome::kLink};
    case EntryKind::kOther: return FileRead{FileReadOutcome::kNotRegular};
    case EntryKind::kRegular: break;
  }
  // Only a regular file gets this far; with limit 100, a size of 100 returns nullopt and is read,
  // 101 is kTooLarge.
  if (size > limit) return FileRead{FileReadOutcome::kTooLarge};
  return std::nullopt;
}

// The directories of the last path stay open: a path that shares the start of the last one
// opens only the components after the shared ones.
std::expected<const OsHandle*, OsError> TreeFileReader::open_dir(std::string_view dir) {
  std::size_t depth = 0;
  while (!dir.empty()) {
    const auto slash = dir.find('/');
    const std::string_view component = dir.substr(0, slash);
    dir = slash == std::string_view::npos ? std::string_view() : dir.substr(slash + 1);
    // A trailing slash, as in "a/b/", leaves dir empty after a found slash and is refused like an
    // empty component.
    if (!plain_name(component) || (slash != std::string_view::npos && dir.empty())) {
      return std::unexpected(os_error(OsErrorKind::kInvalid, "open", std::string(component)));
    }
    // With a/b/c cached and a/b/d asked, a and b match, the cache is cut to two entries and only d
    // is opened.
    if (depth < open_names_.size() && open_names_[depth] == component) {
      ++depth;
      continue;
    }
    open_names_.resize(depth);
    open_dirs_.resize(depth);
    open_names_.emplace_back(component);
    auto opened = open_last_name(depth == 0 ? tree_->root_ : open_dirs_[depth - 1]);
    // A failed or link name is dropped so open_names_ and open_dirs_ stay the same length.
    if (!opened || !*opened) open_names_.pop_back();
    if (!opened) return std::unexpected(opened.error());
    if (!*opened) return nullptr;
    open_dirs_.push_back(std::move(**opened));
    ++depth;
  }
  open_names_.resize(depth);
  open_dirs_.resize(depth);
  return depth == 0 ? &tree_->root_ : &open_dirs_.back();
}

}  // namespace kiv::platform
