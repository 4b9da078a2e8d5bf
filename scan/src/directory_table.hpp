#pragma once
// The tallies a scan shows: files and lines per language and per directory.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "scan/src/scan_tree.hpp"

namespace kiv::scan {

/// One row of a tally: a language, or a directory with its main language.
struct ScanGroup {
  std::string name;           // the language name, or the directory key
  std::string main_language;  // for a language group, the language itself
  std::uint64_t files = 0;
  std::uint64_t lines = 0;
  bool operator==(const ScanGroup&) const = default;
};

/// Both tallies, each sorted by lines, then files (both descending), then name (bytes).
struct DirectoryTable {
  std::vector<ScanGroup> languages;
  std::vector<ScanGroup> directories;
  std::uint64_t total_files = 0;
  std::uint64_t total_lines = 0;
};

/// The directory a file is tallied under: its first min(depth, n - 1) path components, or
/// "." for a file at the top or when `depth` is 0.
std::string directory_key(std::string_view path, std::uint64_t depth);

/// Tallies `files` by language and by directory key at `depth`.
DirectoryTable directory_table(std::span<const ScannedFile> files, std::uint64_t depth);

}  // namespace kiv::scan
