/*
 * Removes the temporary download files of update runs whose process has ended.
 * temporary_file_owner turns a name into a pid only when temporary_name would give that exact
 * name. remove_abandoned_downloads lists the directory, keeps only regular files so named, and
 * removes those whose pid no longer runs.
 */
#include "update/src/abandoned_downloads.hpp"

#include <charconv>

#include "platform/src/dir_tree.hpp"
#include "platform/src/files.hpp"
#include "platform/src/paths.hpp"
#include "platform/src/process_info.hpp"
#include "update/src/download.hpp"

namespace kiv::update {

std::optional<platform::ProcessId> temporary_file_owner(std::string_view name) {
  constexpr std::string_view kPrefix = ".kiv-update-";
  constexpr std::string_view kSuffix = ".tmp";
  // At least one character must lie between prefix and suffix, so ".kiv-update-.tmp" is refused
  // here.
  if (name.size() <= kPrefix.size() + kSuffix.size() || !name.starts_with(kPrefix) ||
      !name.ends_with(kSuffix)) {
    return std::nullopt;
  }
  const std::string_view digits =
      name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
  platform::ProcessId pid = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
  // from_chars must consume every digit: "12x" stops after "12" and is refused, and a pid of 0 is
  // refused too.
  if (error != std::errc() || end != digits.data() + digits.size() || pid <= 0) return std::nullopt;
  // Only the very name this pid gives: no sign, no leading zero.
  if (temporary_name(pid) != name) return std::nullopt;
  return pid;
}

void remove_abandoned_downloads(const std::string& directory) {
  auto tree = platform::DirTree::open(directory);
  if (!tree) return;
  auto listing = tree->list("");
  if (!listing) return;
  for (const auto& entry : listing->entries) {
    if (entry.kind != platform::EntryKind::kRegular) continue;
    const auto owner = temporary_file_owner(entry.name);
    // A file whose owner still runs stays, this process's own among them.
    if (!owner || platform::process_exists(*owner)) continue;
    (void)platform::remove_file(platform::join_path(directory, entry.name));
  }
}

}  // namespace kiv::update
