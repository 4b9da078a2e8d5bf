/*
 * Builds the report for one directory: opens it as a directory tree, takes its file list from git
 * or from a walk, measures every listed path on a thread pool, and folds each verdict into the
 * report's counts and files. Files keep the list's order, and are re-sorted by path only when a
 * name had to be repaired into UTF-8.
 */
#include "scan/src/scan_tree.hpp"

#include <algorithm>

#include "base/src/utf8.hpp"
#include "platform/src/dir_tree.hpp"
#include "platform/src/env.hpp"
#include "platform/src/path_lookup.hpp"
#include "scan/src/file_list.hpp"
#include "scan/src/language.hpp"
#include "scan/src/measure.hpp"

namespace kiv::scan {

ScanReport scan_tree(const std::string& dir, bool hidden, const std::optional<std::string>& git) {
  ScanReport report;
  auto tree = platform::DirTree::open(dir);
  // A directory that cannot be opened gives an otherwise empty report holding one unreadable
  // entry, and no listing is tried.
  if (!tree) {
    ++report.unreadable;
    return report;
  }
  FileList list = list_files(*tree, hidden, git);
  report.top_level = std::move(list.top_level);
  report.unreadable = list.unreadable;
  report.from_git = list.from_git;

  // measures[i] belongs to list.paths[i], which lets the loop below pair them by index.
  const std::vector<FileMeasure> measures = measure_files(*tree, list.paths, default_threads());
  report.files.reserve(list.paths.size());
  bool replaced_bytes = false;
  for (std::size_t i = 0; i < list.paths.size(); ++i) {
    switch (measures[i].verdict) {
      // Directories and links leave no trace, unreadable entries are counted but not listed, and
      // binary and large files are counted and still listed with 0 lines.
      case FileVerdict::kLeftOut: continue;
      case FileVerdict::kUnreadable: ++report.unreadable; continue;
      case FileVerdict::kBinary: ++report.binary; break;
      case FileVerdict::kLarge: ++report.large; break;
      case FileVerdict::kCounted: break;
    }
    // Moving the path out of the list is fine because each index is visited once.
    std::string path = std::move(list.paths[i]);
    // A name such as "\xff\xfe.py" becomes two U+FFFD characters, and the flag then calls for the
    // re-sort below.
    if (!base::is_valid_utf8(path)) {
      path = base::to_utf8_lossy(path);
      replaced_bytes = true;
    }
    const std::string_view language = language_of(path);
    report.files.push_back(ScannedFile{std::move(path), language, measures[i].lines});
  }
  // U+FFFD may sort differently from the bytes it replaced.
  if (replaced_bytes) std::ranges::stable_sort(report.files, {}, &ScannedFile::path);
  return report;
}

ScanReport scan_tree(const std::string& dir, bool hidden) {
  return scan_tree(dir, hidden,
                   platform::find_on_path("git", platform::get_env("PATH").value_or("")));
}

}  // namespace kiv::scan
