#pragma once
// A whole scan of one directory: the files found, their languages and lines, and what could
// not be counted.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::scan {

/// One scanned file.
struct ScannedFile {
  std::string path;           // "/"-separated, relative to the scanned directory; UTF-8
  std::string_view language;  // one of the fixed language names
  std::uint64_t lines = 0;    // 0 for binary and large files
  bool operator==(const ScannedFile&) const = default;
};

/// What scan_tree found.
struct ScanReport {
  std::vector<ScannedFile> files;        // in byte order of their paths
  std::optional<std::string> top_level;  // the work tree's top level when git recognised one
  std::uint64_t binary = 0;
  std::uint64_t large = 0;
  std::uint64_t unreadable = 0;
  bool from_git = false;  // the file list came from git rather than a walk
};

/// Scans `dir` (a canonical absolute path). Never fails: a problem is counted as unreadable.
/// `git` is the program to ask for the file list; none walks the directory instead.
ScanReport scan_tree(const std::string& dir, bool hidden, const std::optional<std::string>& git);

/// scan_tree with `git` looked up on the absolute entries of PATH.
ScanReport scan_tree(const std::string& dir, bool hidden);

}  // namespace kiv::scan
