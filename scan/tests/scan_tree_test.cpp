/*
 * Checks scan_tree end to end on real directories, with git's listing when git is installed and
 * always with the walk. Both listings agree except where ignore rules apply, and a work tree above
 * the scanned directory is still reported. The caller's git variables are ignored, nested
 * repositories are left out of git's listing, and the totals match an independent count. A missing
 * directory gives one unreadable entry, not a failure.
 */
#include "scan/src/scan_tree.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "platform/tests/env_override.hpp"
#include "scan/src/file_list.hpp"
#include "scan/src/measure.hpp"
#include "scan/tests/scan_tree.hpp"

namespace kiv::scan {
namespace {

TEST_F(ScanTreeTest, GitAndTheWalkAgreeExceptWhereIgnoreRulesSpeak) {
  Tree tree;
  tree.git({"init", "-q"});
  tree.put("src/main.rs", "fn main() {\n}\n");
  tree.put("src/lib/util.py", "x\ny");
  tree.put("README.md", "# t\n");
  tree.put("empty.txt", "");
  // Only git's listing obeys this rule, so the walk still reports out/gen.c.
  tree.put(".gitignore", "out/\n");
  tree.put("out/gen.c", "a\nb\nc\n");
  // node_modules, build and dist are skip names that both listings leave out, even when build and
  // dist are plain files.
  tree.put("node_modules/pkg/index.js", "x\n");
  tree.put("build", "not a directory\n");
  tree.put("dist", "not a directory\n");
  // target is skipped even when nested under src.
  tree.put("src/target/x.rs", "x\n");
  // .github and .gitignore are hidden, so they are listed only when hidden is true.
  tree.put(".github/workflows/ci.yml", "on: push\n");
  // 3 MiB is over kLargeFileBytes, so the file is listed as Other with 0 lines and counted large.
  tree.put("data.csv", std::string(3 << 20, 'x'));
  // The length 16 keeps the embedded NULs, so the file is listed with 0 lines and counted binary.
  tree.put("image.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));

  // "x\ny" is 2 lines because its tail is unterminated, and empty.txt is listed with 0 lines.
  const std::vector<ScannedFile> common = {
      {"README.md", "Markdown", 1}, {"data.csv", "Other", 0},         {"empty.txt", "Text", 0},
      {"image.png", "Other", 0},    {"src/lib/util.py", "Python", 2}, {"src/main.rs", "Rust", 2}};
  auto with = [&](std::vector<ScannedFile> more) {
    more.insert(more.end(), common.begin(), common.end());
    std::ranges::sort(more, {}, &ScannedFile::path);
    return more;
  };
  struct Case {
    bool use_git;
    bool hidden;
    std::vector<ScannedFile> files;
  };
  const std::vector<Case> cases = {
      {true, false, common},
      {false, false, with({{"out/gen.c", "C", 3}})},
      {true, true, with({{".github/workflows/ci.yml", "YAML", 1}, {".gitignore", "Other", 1}})},
      {false, true,
       with({{".github/workflows/ci.yml", "YAML", 1},
             {".gitignore", "Other", 1},
             {"out/gen.c", "C", 3}})},
  };
  for (const Case& c : cases) {
    if (c.use_git && !kGit) continue;
    SCOPED_TRACE(testing::Message() << "git " << c.use_git << ", hidden " << c.hidden);
    const ScanReport report = scan_tree(tree.root, c.hidden, c.use_git ? kGit : std::nullopt);
    EXPECT_EQ(report.files, c.files);
    EXPECT_EQ(report.from_git, c.use_git);
    // The top level is reported only when git served the listing.
    EXPECT_EQ(report.top_level, c.use_git ? std::optional(tree.root) : std::nullopt);
    // data.csv and image.png are in every case, so these counts hold for all four cases.
    EXPECT_EQ(report.binary, 1u);
    EXPECT_EQ(report.large, 1u);
    EXPECT_EQ(report.unreadable, 0u);
  }
}

TEST_F(ScanGitTest, AWorkTreeAboveTheDirectoryIsReportedEvenWhenTheWalkServes) {
  Tree tree;
  tree.git({"init", "-q"});
  tree.put("sub/a.go", "package a\n");
  // Git finds the work tree at the root, and paths stay relative to sub, so the file is just
  // "a.go".
  const ScanReport report = scan_tree(tree.root + "/sub", false, kGit);
  EXPECT_TRUE(report.from_git);
  EXPECT_EQ(report.top_level, tree.root);
  EXPECT_EQ(report.files, (std::vector<ScannedFile>{{"a.go", "Go", 1}}));

  // The walk reports the same files but no top level.
  const ScanReport plain = scan_tree(tree.root + "/sub", false, std::nullopt);
  EXPECT_EQ(plain.top_level, std::nullopt);
  EXPECT_EQ(plain.files, report.files);
}

TEST_F(ScanGitTest, GitDirectoryVariablesOfTheCallerDoNotRedirectTheScan) {
  Tree other;
  other.git({"init", "-q"});
  other.put("other.rs", "x\n");
  Tree tree;
  tree.git({"init", "-q"});
  tree.put("mine.go", "x\n");
  // The variables point at the other repository, yet the scan must still report its own root and
  // mine.go.
  platform::EnvOverride env;
  env.set("GIT_DIR", other.root + "/.git");
  env.set("GIT_WORK_TREE", other.root);
  const ScanReport report = scan_tree(tree.root, false, kGit);
  EXPECT_EQ(report.top_level, tree.root);
  EXPECT_EQ(report.files, (std::vector<ScannedFile>{{"mine.go", "Go", 1}}));
}

// Regression: git lists an untracked nested repository as "inner/", which was counted as one
// unreadable entry. Like a submodule it is a directory of another repository: git's listing
// leaves it out without counting, while the walk, which knows no repositories, enters both.
TEST_F(ScanTreeTest, NestedRepositoriesAreLeftOutOfGitsListingUncounted) {
  Tree tree;
  tree.git({"init", "-q"});
  tree.put("real.txt", "one\ntwo\n");
  tree.put("inner/x.c", "x\n");
  // An untracked repository nested inside the tree.
  tree.git({"-C", "inner", "init", "-q"});
  tree.put("linked/y.go", "y\n");
  tree.git({"-C", "linked", "init", "-q"});
  tree.git({"-C", "linked", "add", "y.go"});
  tree.git({"-C", "linked", "-c", "user.name=t", "-c", "user.email=t@example.com", "commit", "-q",
            "-m", "y"});
  // Adding the committed repository makes linked a submodule entry rather than tracked files.
  tree.git({"add", "real.txt", "linked"});  // "linked" becomes a submodule entry of the index

  for (bool use_git : git_modes()) {
    SCOPED_TRACE(use_git ? "git" : "walk");
    const ScanReport report = scan_tree(tree.root, false, use_git ? kGit : std::nullopt);
    std::vector<ScannedFile> expected = {{"real.txt", "Text", 2}};
    // The walk knows no repositories and enters both nested directories.
    if (!use_git)
      expected = {{"inner/x.c", "C", 1}, {"linked/y.go", "Go", 1}, {"real.txt", "Text", 2}};
    EXPECT_EQ(report.files, expected);
    // Neither listing counts a nested repository as unreadable.
    EXPECT_EQ(report.unreadable, 0u);
  }
}

TEST_F(ScanTreeTest, TotalsMatchAnIndependentCountOfGeneratedFiles) {
  Tree tree;
  tree.git({"init", "-q"});
  std::mt19937 random(113);
  const char* extensions[] = {".c", ".rs", ".py", ".md", ".txt", ""};
  std::uint64_t expected_lines = 0, expected_binary = 0, expected_files = 0;
  for (int i = 0; i < 400; ++i) {
    // Spreads 400 files over 7 × 3 directories with six extensions. For example, i = 8 gives
    // "d1/e2/f8.py".
    std::string path = "d" + std::to_string(i % 7) + "/e" + std::to_string(i % 3) + "/f" +
                       std::to_string(i) + extensions[i % 6];
    std::string content(random() % 3000, 'a');
    // The bytes are lowercase letters, with about one in 30 a line feed and never a NUL. So only
    // the planted NUL makes a file binary.
    for (char& c : content) c = random() % 30 == 0 ? '\n' : static_cast<char>('a' + random() % 26);
    if (i % 50 == 0 && !content.empty()) content[content.size() / 2] = '\0';
    tree.put(path, content);
    ++expected_files;
    // A binary file adds no lines but still counts as a listed file.
    if (content.find('\0') != std::string::npos) {
      ++expected_binary;
      continue;
    }
    std::uint64_t lines = 0;
    for (char c : content) lines += c == '\n';
    // The same line rule as count_lines: line feeds, plus one for a non-empty unterminated tail.
    if (!content.empty() && content.back() != '\n') ++lines;
    expected_lines += lines;
  }
  for (bool use_git : git_modes()) {
    SCOPED_TRACE(use_git ? "git" : "walk");
    const ScanReport report = scan_tree(tree.root, false, use_git ? kGit : std::nullopt);
    std::uint64_t lines = 0;
    for (const ScannedFile& file : report.files) lines += file.lines;
    EXPECT_EQ(report.files.size(), expected_files);
    EXPECT_EQ(lines, expected_lines);
    EXPECT_EQ(report.binary, expected_binary);
  }

  // The pool's size changes nothing: results land in list order.
  auto dir_tree = platform::DirTree::open(tree.root);
  ASSERT_TRUE(dir_tree);
  // The walk's own list, measured directly so that only the pool size differs between the two
  // calls.
  const FileList list = walk_files(*dir_tree, false);
  // Since result i belongs to path i, runs on 1 and on 7 threads must give equal vectors.
  EXPECT_EQ(measure_files(*dir_tree, list.paths, 1), measure_files(*dir_tree, list.paths, 7));
}

TEST(ScanTree, AMissingDirectoryIsCountedNotFatal) {
  platform::ScratchDir dir;
  // The directory "missing" is never created, so opening it fails.
  const ScanReport report = scan_tree(dir / "missing", false, std::nullopt);
  EXPECT_TRUE(report.files.empty());
  EXPECT_EQ(report.unreadable, 1u);
}

}  // namespace
}  // namespace kiv::scan
