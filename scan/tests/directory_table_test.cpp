/*
 * Checks directory_key, which keeps a path's first directory components up to a depth and uses "."
 * for the top, and directory_table, which tallies files and lines per language and per directory,
 * orders the rows by lines and then by files, and names each directory's main language.
 */
#include "scan/src/directory_table.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace kiv::scan {
namespace {

TEST(DirectoryKey, FirstComponentsUpToTheDepth) {
  struct Case {
    std::string_view path;
    std::uint64_t depth;
    std::string_view key;
  };
  // A key never has more components than the file's directory, so "src/a/b.rs" gives "src/a" at
  // depth 3 or at the largest depth. Depth 0, or a file at the top, gives ".".
  constexpr Case kCases[] = {
      {"src/a/b.rs", 2, "src/a"},
      {"src/b.rs", 2, "src"},
      {"README.md", 2, "."},
      {"src/a/b/c/d.rs", 2, "src/a"},
      {"src/a/b/c/d.rs", 3, "src/a/b"},
      {"src/a/b.rs", 1, "src"},
      {"src/a/b.rs", 0, "."},
      {"README.md", 0, "."},
      {"src/a/b.rs", std::numeric_limits<std::uint64_t>::max(), "src/a"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.path << " depth " << c.depth);
    EXPECT_EQ(directory_key(c.path, c.depth), c.key);
  }
}

TEST(DirectoryTable, TalliesSortsAndPicksTheMainLanguage) {
  const std::vector<ScannedFile> files = {
      {"README.md", "Markdown", 10}, {"docs/a.md", "Markdown", 5},
      {"docs/b.txt", "Text", 5},  // equal lines and files with Markdown: Markdown sorts first
      {"lib/x.rs", "Rust", 3},       {"lib/y.py", "Python", 1},
      {"lib/z.py", "Python", 1},  // Python: 2 lines in 2 files, Rust 3 lines: Rust is main
      {"src/a/m.c", "C", 7},         {"src/a/n.h", "C", 0},
      {"src/b.c", "C", 7},  // src and src/a tie on lines; src/a has more files
      {"tools/z.bin", "Other", 0},   {"tools/y.bin", "Other", 0},
      {"x/y.bin", "Other", 0},
  };
  const DirectoryTable table = directory_table(files, 2);
  EXPECT_EQ(table.total_files, 12u);
  // 10 + 5 + 5 + 3 + 1 + 1 + 7 + 0 + 7 = 39 lines over all 12 files, binary ones included.
  EXPECT_EQ(table.total_lines, 39u);
  // C sums m.c 7, n.h 0 and b.c 7 into 14 lines in 3 files. Rows run from most lines down, and
  // Other comes last with 0 lines.
  const std::vector<ScanGroup> languages = {
      {"Markdown", "Markdown", 2, 15}, {"C", "C", 3, 14},          {"Text", "Text", 1, 5},
      {"Rust", "Rust", 1, 3},          {"Python", "Python", 2, 2}, {"Other", "Other", 3, 0},
  };
  EXPECT_EQ(table.languages, languages);
  // "." and docs tie on lines, as do src and src/a: more files first.
  const std::vector<ScanGroup> directories = {
      {"docs", "Markdown", 2, 10}, {".", "Markdown", 1, 10}, {"src/a", "C", 2, 7},
      {"src", "C", 1, 7},          {"lib", "Rust", 3, 5},    {"tools", "Other", 2, 0},
      {"x", "Other", 1, 0},
  };
  EXPECT_EQ(table.directories, directories);
}

TEST(DirectoryTable, DepthZeroPutsEveryFileInTheTop) {
  const std::vector<ScannedFile> files = {{"a/b/c.rs", "Rust", 2}, {"d.go", "Go", 2}};
  // Depth 0 puts both files under ".". Rust and Go tie at 2 lines and 1 file each, and the tie
  // goes to Go.
  const DirectoryTable table = directory_table(files, 0);
  ASSERT_EQ(table.directories.size(), 1u);
  EXPECT_EQ(table.directories[0], (ScanGroup{".", "Go", 2, 4}));
}

TEST(DirectoryTable, NoFilesGiveEmptyTallies) {
  // An empty file list gives no rows at all, not even a "." row, and zero totals.
  const DirectoryTable table = directory_table({}, 2);
  EXPECT_TRUE(table.languages.empty());
  EXPECT_TRUE(table.directories.empty());
  EXPECT_EQ(table.total_files, 0u);
  EXPECT_EQ(table.total_lines, 0u);
}

}  // namespace
}  // namespace kiv::scan
