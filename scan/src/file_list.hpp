#pragma once
// The list of files a scan reads: from `git` when the directory is in a work tree, else from
// a walk of the directory.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/src/dir_tree.hpp"

namespace kiv::scan {

/// The files to scan and what finding them learned.
struct FileList {
  std::vector<std::string> paths;        // raw bytes, "/"-separated, sorted by bytes, unique
  std::optional<std::string> top_level;  // the work tree's top level when git recognised one
  std::uint64_t unreadable = 0;          // directories or entries the walk could not read
  bool from_git = false;                 // the paths came from `git ls-files`
};

/// The files below `tree`'s root: tracked and untracked but not ignored ones as the program
/// `git` (an absolute path, or none) lists them, else those a walk finds; skipped paths (see
/// is_skipped_path) are left out either way. `git` runs with file-system monitors off and
/// without GIT_DIR or GIT_WORK_TREE, so the scanned directory alone decides.
FileList list_files(const platform::DirTree& tree, bool hidden,
                    const std::optional<std::string>& git);

/// The work tree's top level as `git rev-parse --show-toplevel` in `dir` gives it.
std::optional<std::string> git_top_level(const std::string& git, const std::string& dir);

/// `git ls-files` in `dir`, split, sorted and without repeats, directories (nested
/// repositories, listed with a final "/") left out; none when git fails.
std::optional<std::vector<std::string>> git_files(const std::string& git, const std::string& dir);

/// A walk of `tree` that passes over links, skip names and (unless `hidden`) hidden entries.
FileList walk_files(const platform::DirTree& tree, bool hidden);

}  // namespace kiv::scan
