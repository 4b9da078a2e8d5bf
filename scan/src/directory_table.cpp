/*
 * Builds a scan's tallies in one pass. Each file adds to its language's entry, to its directory
 * key's total and to that directory's own per-language entry. Both lists are then sorted by one
 * ranking, which also picks each directory's main language.
 */
#include "scan/src/directory_table.hpp"

#include <algorithm>
#include <map>
#include <tuple>

namespace kiv::scan {

namespace {

/// Files and lines of one tally entry.
struct Tally {
  std::uint64_t files = 0;
  std::uint64_t lines = 0;
  void add(std::uint64_t file_lines) {
    ++files;
    lines += file_lines;
  }
};

/// A directory's tally with its own tally per language.
struct DirectoryTally {
  Tally total;
  std::map<std::string_view, Tally> languages;
};

/// More lines first, then more files, then the smaller name.
bool ranks_before(std::string_view a_name, const Tally& a, std::string_view b_name,
                  const Tally& b) {
  // Swapping a and b for lines and files makes those two descending while names stay ascending:
  // with equal lines, 3 files ranks before 2 files whatever the names.
  return std::tuple(b.lines, b.files, a_name) < std::tuple(a.lines, a.files, b_name);
}

std::string_view main_language(const DirectoryTally& directory) {
  std::string_view best;
  const Tally* best_tally = nullptr;
  for (const auto& [language, tally] : directory.languages) {
    // The first entry is taken unconditionally; a later one replaces it only when it ranks
    // strictly before, so ties on lines and files keep the smaller name.
    if (!best_tally || ranks_before(language, tally, best, *best_tally)) {
      best = language;
      best_tally = &tally;
    }
  }
  return best;
}

void sort_groups(std::vector<ScanGroup>& groups) {
  std::ranges::sort(groups, [](const ScanGroup& a, const ScanGroup& b) {
    // Tally's members are files then lines, so {a.files, a.lines} fills it field for field.
    return ranks_before(a.name, {a.files, a.lines}, b.name, {b.files, b.lines});
  });
}

}  // namespace

std::string directory_key(std::string_view path, std::uint64_t depth) {
  std::size_t end = 0;
  for (std::uint64_t level = 0; level < depth; ++level) {
    // Each search starts past the previous slash: for "a/b/c.txt" at depth 2, end becomes 1 then
    // 3, giving "a/b"; at depth 5 the third search fails and "a/b" stays.
    const auto slash = path.find('/', level == 0 ? 0 : end + 1);
    if (slash == std::string_view::npos) break;  // the rest is the file name
    end = slash;
  }
  // end stays 0 when depth is 0 or the first component is already the file name, as in "x.txt".
  return end == 0 ? std::string(".") : std::string(path.substr(0, end));
}

DirectoryTable directory_table(std::span<const ScannedFile> files, std::uint64_t depth) {
  std::map<std::string_view, Tally> by_language;
  std::map<std::string, DirectoryTally> by_directory;
  DirectoryTable table;
  for (const ScannedFile& file : files) {
    by_language[file.language].add(file.lines);
    DirectoryTally& directory = by_directory[directory_key(file.path, depth)];
    directory.total.add(file.lines);
    directory.languages[file.language].add(file.lines);
    ++table.total_files;
    table.total_lines += file.lines;
  }
  for (const auto& [language, tally] : by_language) {
    table.languages.push_back(
        {std::string(language), std::string(language), tally.files, tally.lines});
  }
  for (const auto& [key, directory] : by_directory) {
    table.directories.push_back(
        {key, std::string(main_language(directory)), directory.total.files, directory.total.lines});
  }
  sort_groups(table.languages);
  sort_groups(table.directories);
  return table;
}

}  // namespace kiv::scan
