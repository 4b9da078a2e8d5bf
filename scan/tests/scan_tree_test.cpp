#include "scan/src/scan_tree.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>

#include "platform/src/capture.hpp"
#include "platform/src/path_lookup.hpp"
#include "platform/tests/env_override.hpp"
#include "platform/tests/scratch_dir.hpp"
#include "scan/src/file_list.hpp"
#include "scan/src/measure.hpp"

namespace kiv::scan {
namespace {

namespace fs = std::filesystem;

const std::optional<std::string> kGit = platform::find_on_path("git", "/usr/bin:/bin");

/// A directory to scan, filled by the test, with `git` at hand.
struct Tree {
  Tree() {
    fs::create_directories(dir / "root");
    fs::create_directories(dir / "outside");
    root = fs::canonical(dir / "root").string();
    std::ofstream(dir / "outside/secret.txt") << "secret\nlines\n";
  }
  void put(const std::string& path, const std::string& content) const {
    const fs::path full = fs::path(root) / path;
    fs::create_directories(full.parent_path());
    std::ofstream(full, std::ios::binary) << content;
  }
  void run(const std::vector<std::string>& argv) const {
    auto ran = platform::run_captured(argv);
    ASSERT_TRUE(ran && ran->status.code == 0) << argv.front();
  }
  void git(std::vector<std::string> args) const {
    args.insert(args.begin(), {*kGit, "-C", root});
    run(args);
  }
  std::string outside() const { return fs::canonical(dir / "outside").string(); }

  platform::ScratchDir dir;
  std::string root;
};

class ScanTreeTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!kGit) GTEST_SKIP() << "git is not installed";
  }
};

TEST_F(ScanTreeTest, GitAndTheWalkAgreeExceptWhereIgnoreRulesSpeak) {
  Tree tree;
  tree.git({"init", "-q"});
  tree.put("src/main.rs", "fn main() {\n}\n");
  tree.put("src/lib/util.py", "x\ny");
  tree.put("README.md", "# t\n");
  tree.put("empty.txt", "");
  tree.put(".gitignore", "out/\n");
  tree.put("out/gen.c", "a\nb\nc\n");
  tree.put("node_modules/pkg/index.js", "x\n");
  tree.put("build", "not a directory\n");
  tree.put("dist", "not a directory\n");
  tree.put("src/target/x.rs", "x\n");
  tree.put(".github/workflows/ci.yml", "on: push\n");
  tree.put("data.csv", std::string(3 << 20, 'x'));
  tree.put("image.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));

  const std::vector<ScannedFile> common = {
      {"README.md", "Markdown", 1}, {"data.csv", "Other", 0},        {"empty.txt", "Text", 0},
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
       with({{".github/workflows/ci.yml", "YAML", 1}, {".gitignore", "Other", 1}, {"out/gen.c", "C", 3}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "git " << c.use_git << ", hidden " << c.hidden);
    const ScanReport report = scan_tree(tree.root, c.hidden, c.use_git ? kGit : std::nullopt);
    EXPECT_EQ(report.files, c.files);
    EXPECT_EQ(report.from_git, c.use_git);
    EXPECT_EQ(report.top_level, c.use_git ? std::optional(tree.root) : std::nullopt);
    EXPECT_EQ(report.binary, 1u);
    EXPECT_EQ(report.large, 1u);
    EXPECT_EQ(report.unreadable, 0u);
  }
}

TEST_F(ScanTreeTest, AWorkTreeAboveTheDirectoryIsReportedEvenWhenTheWalkServes) {
  Tree tree;
  tree.git({"init", "-q"});
  tree.put("sub/a.go", "package a\n");
  const ScanReport report = scan_tree(tree.root + "/sub", false, kGit);
  EXPECT_TRUE(report.from_git);
  EXPECT_EQ(report.top_level, tree.root);
  EXPECT_EQ(report.files, (std::vector<ScannedFile>{{"a.go", "Go", 1}}));

  const ScanReport plain = scan_tree(tree.root + "/sub", false, std::nullopt);
  EXPECT_EQ(plain.top_level, std::nullopt);
  EXPECT_EQ(plain.files, report.files);
}

/// One hostile entry in a tree, how the scan must take it, with git and with the walk.
struct HostileCase {
  std::string name;
  std::function<void(const Tree&)> plant;
  std::vector<ScannedFile> files = {};  // besides real.txt, which every tree holds
  std::uint64_t unreadable_git = 0;
  std::uint64_t unreadable_walk = 0;
  std::uint64_t large = 0;
  bool needs_git_repo = false;
};

TEST_F(ScanTreeTest, HostileEntriesAreCountedNeverFollowedOrHungOn) {
  const std::vector<HostileCase> cases = {
      {"link to a file", [](const Tree& t) { fs::create_symlink("real.txt", t.root + "/link.txt"); }},
      {"link to a directory outside",
       [](const Tree& t) { fs::create_symlink(t.outside(), t.root + "/out"); }},
      {"link to a directory inside",
       [](const Tree& t) {
         t.put("in/x.c", "x\n");
         fs::create_symlink("in", t.root + "/in-link");
       },
       {{"in/x.c", "C", 1}}},
      {"link loop", [](const Tree& t) { fs::create_symlink("loop", t.root + "/loop"); }},
      {"dangling link", [](const Tree& t) { fs::create_symlink("gone", t.root + "/dangling.c"); }},
      {"fifo", [](const Tree& t) { t.run({"mkfifo", t.root + "/fifo.c"}); }, {}, 0, 1},
      {"device", [](const Tree& t) { t.run({"mknod", t.root + "/dev.c", "c", "1", "3"}); }, {}, 0, 1},
      {"name that is not UTF-8", [](const Tree& t) { t.put("\xff\xfe.py", "a\nb\n"); },
       {{"\xef\xbf\xbd\xef\xbf\xbd.py", "Python", 2}}},
      {"control characters in a name", [](const Tree& t) { t.put("a\x1b[2J\n.md", "x\n"); },
       {{"a\x1b[2J\n.md", "Markdown", 1}}},
      {"10 GiB sparse file",
       [](const Tree& t) {
         t.put("huge.log", "");
         fs::resize_file(t.root + "/huge.log", 10ull << 30);
       },
       {{"huge.log", "Other", 0}}, 0, 0, 1},
      {"tracked file deleted since",
       [](const Tree& t) {
         t.put("gone.c", "x\n");
         t.git({"add", "gone.c"});
         fs::remove(t.root + "/gone.c");
       },
       {}, 1, 0, 0, true},
      {"tracked directory replaced by a link to outside",
       [](const Tree& t) {
         t.put("sub/secret.txt", "mine\n");
         t.git({"add", "sub/secret.txt"});
         fs::remove_all(t.root + "/sub");
         fs::create_symlink(t.outside(), t.root + "/sub");
       },
       {}, 0, 0, 0, true},
      {"repository config that names a file-system monitor",
       [](const Tree& t) {
         t.git({"config", "core.fsmonitor", "touch " + t.root + "/MONITOR-RAN"});
         t.git({"config", "alias.ls-files", "!touch " + t.root + "/ALIAS-RAN"});
       },
       {}, 0, 0, 0, true},
  };
  for (const HostileCase& c : cases) {
    for (bool use_git : {true, false}) {
      SCOPED_TRACE(testing::Message() << c.name << (use_git ? ", git" : ", walk"));
      Tree tree;
      tree.git({"init", "-q"});
      tree.put("real.txt", "one\ntwo\n");
      c.plant(tree);
      const ScanReport report = scan_tree(tree.root, false, use_git ? kGit : std::nullopt);
      std::vector<ScannedFile> expected = c.files;
      if (c.needs_git_repo && !use_git) expected.clear();
      expected.push_back({"real.txt", "Text", 2});
      std::ranges::sort(expected, {}, &ScannedFile::path);
      EXPECT_EQ(report.files, expected);
      EXPECT_EQ(report.from_git, use_git);
      EXPECT_EQ(report.unreadable, use_git ? c.unreadable_git : c.unreadable_walk);
      EXPECT_EQ(report.large, c.large);
      EXPECT_EQ(report.binary, 0u);
      EXPECT_FALSE(fs::exists(tree.root + "/MONITOR-RAN"));
      EXPECT_FALSE(fs::exists(tree.root + "/ALIAS-RAN"));
    }
  }
}

TEST_F(ScanTreeTest, GitDirectoryVariablesOfTheCallerDoNotRedirectTheScan) {
  Tree other;
  other.git({"init", "-q"});
  other.put("other.rs", "x\n");
  Tree tree;
  tree.git({"init", "-q"});
  tree.put("mine.go", "x\n");
  platform::EnvOverride env;
  env.set("GIT_DIR", other.root + "/.git");
  env.set("GIT_WORK_TREE", other.root);
  const ScanReport report = scan_tree(tree.root, false, kGit);
  EXPECT_EQ(report.top_level, tree.root);
  EXPECT_EQ(report.files, (std::vector<ScannedFile>{{"mine.go", "Go", 1}}));
}

TEST_F(ScanTreeTest, TotalsMatchAnIndependentCountOfGeneratedFiles) {
  Tree tree;
  tree.git({"init", "-q"});
  std::mt19937 random(113);
  const char* extensions[] = {".c", ".rs", ".py", ".md", ".txt", ""};
  std::uint64_t expected_lines = 0, expected_binary = 0, expected_files = 0;
  for (int i = 0; i < 400; ++i) {
    std::string path = "d" + std::to_string(i % 7) + "/e" + std::to_string(i % 3) + "/f" +
                       std::to_string(i) + extensions[i % 6];
    std::string content(random() % 3000, 'a');
    for (char& c : content) c = random() % 30 == 0 ? '\n' : static_cast<char>('a' + random() % 26);
    if (i % 50 == 0 && !content.empty()) content[content.size() / 2] = '\0';
    tree.put(path, content);
    ++expected_files;
    if (content.find('\0') != std::string::npos) {
      ++expected_binary;
      continue;
    }
    std::uint64_t lines = 0;
    for (char c : content) lines += c == '\n';
    if (!content.empty() && content.back() != '\n') ++lines;
    expected_lines += lines;
  }
  for (bool use_git : {true, false}) {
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
  const FileList list = walk_files(*dir_tree, false);
  EXPECT_EQ(measure_files(*dir_tree, list.paths, 1), measure_files(*dir_tree, list.paths, 7));
}

TEST_F(ScanTreeTest, AMissingDirectoryIsCountedNotFatal) {
  platform::ScratchDir dir;
  const ScanReport report = scan_tree(dir / "missing", false, std::nullopt);
  EXPECT_TRUE(report.files.empty());
  EXPECT_EQ(report.unreadable, 1u);
}

}  // namespace
}  // namespace kiv::scan
