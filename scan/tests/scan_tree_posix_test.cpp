// A scan meets links, FIFOs, devices and names that are not UTF-8, which only POSIX file
// systems make at will; the Windows side of links is the platform's directory tree tests.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "scan/src/scan_tree.hpp"
#include "scan/tests/scan_tree.hpp"

namespace kiv::scan {
namespace {

namespace fs = std::filesystem;

/// One hostile entry in a tree, how the scan must take it, with git and with the walk.
struct HostileCase {
  std::string name;
  std::function<void(const Tree&)> plant;
  // Given as the scan reports them, with UTF-8 paths. The loop adds real.txt and sorts.
  std::vector<ScannedFile> files = {};  // besides real.txt, which every tree holds
  // Git's listing and the walk can disagree on how many entries are unreadable, so each has its
  // own count.
  std::uint64_t unreadable_git = 0;
  std::uint64_t unreadable_walk = 0;
  std::uint64_t large = 0;
  // When set, the walk is expected to report only real.txt, since what the case plants matters
  // only to git's listing.
  bool needs_git_repo = false;
};

TEST_F(ScanTreeTest, HostileEntriesAreCountedNeverFollowedOrHungOn) {
  // The fields fill in declaration order (name, plant, files, unreadable_git, unreadable_walk,
  // large, needs_git_repo), and each case stops once the remaining fields keep their defaults.
  const std::vector<HostileCase> cases = {
      {"link to a file",
       [](const Tree& t) { fs::create_symlink("real.txt", t.root + "/link.txt"); }},
      {"link to a directory outside",
       [](const Tree& t) { fs::create_symlink(t.outside(), t.root + "/out"); }},
      {"link to a directory inside",
       [](const Tree& t) {
         t.put("in/x.c", "x\n");
         // Only the real directory is entered and the link is left out, so x.c appears once.
         fs::create_symlink("in", t.root + "/in-link");
       },
       {{"in/x.c", "C", 1}}},
      {"link loop", [](const Tree& t) { fs::create_symlink("loop", t.root + "/loop"); }},
      {"dangling link", [](const Tree& t) { fs::create_symlink("gone", t.root + "/dangling.c"); }},
      {"fifo",
       [](const Tree& t) {
         // Measuring must not block on the FIFO. The walk counts it as one unreadable entry, while
         // git's listing yields none.
         t.run({"mkfifo", t.root + "/fifo.c"});
       },
       {},
       0,
       1},
      {"device",
       [](const Tree& t) {
         // A character device, taken as the FIFO is: one unreadable entry from the walk and none
         // from git.
         t.run({"mknod", t.root + "/dev.c", "c", "1", "3"});
       },
       {},
       0,
       1},
      {"name that is not UTF-8",
       [](const Tree& t) { t.put("\xff\xfe.py", "a\nb\n"); },
       {{"\xef\xbf\xbd\xef\xbf\xbd.py", "Python", 2}}},
      {"control characters in a name",
       [](const Tree& t) { t.put("a\x1b[2J\n.md", "x\n"); },
       {{"a\x1b[2J\n.md", "Markdown", 1}}},
      {"10 GiB sparse file",
       [](const Tree& t) {
         // 10ull << 30 is 10 GiB, far over kLargeFileBytes. The file is listed as Other with 0
         // lines and counted large, without being read.
         t.put("huge.log", "");
         fs::resize_file(t.root + "/huge.log", 10ull << 30);
       },
       {{"huge.log", "Other", 0}},
       0,
       0,
       1},
      {"tracked file deleted since",
       [](const Tree& t) {
         // The index still names gone.c, so git's listing offers it and measuring finds it gone,
         // for one unreadable entry. The walk never sees it.
         t.put("gone.c", "x\n");
         t.git({"add", "gone.c"});
         fs::remove(t.root + "/gone.c");
       },
       {},
       1,
       0,
       0,
       true},
      {"tracked directory replaced by a link to outside",
       [](const Tree& t) {
         // The index names sub/secret.txt, but sub becomes a link to the outside directory.
         // Nothing behind the link is listed or counted.
         t.put("sub/secret.txt", "mine\n");
         t.git({"add", "sub/secret.txt"});
         fs::remove_all(t.root + "/sub");
         fs::create_symlink(t.outside(), t.root + "/sub");
       },
       {},
       0,
       0,
       0,
       true},
      {"repository config that names a file-system monitor",
       [](const Tree& t) {
         // Neither the monitor command nor the alias may run during the scan, as the checks after
         // the scan confirm.
         t.git({"config", "core.fsmonitor", "touch " + t.root + "/MONITOR-RAN"});
         t.git({"config", "alias.ls-files", "!touch " + t.root + "/ALIAS-RAN"});
       },
       {},
       0,
       0,
       0,
       true},
  };
  for (const HostileCase& c : cases) {
    for (bool use_git : git_modes()) {
      SCOPED_TRACE(testing::Message() << c.name << (use_git ? ", git" : ", walk"));
      Tree tree;
      // Without git this does nothing, so the walk cases scan a plain directory.
      tree.git({"init", "-q"});
      tree.put("real.txt", "one\ntwo\n");
      c.plant(tree);
      const ScanReport report = scan_tree(tree.root, false, use_git ? kGit : std::nullopt);
      std::vector<ScannedFile> expected = c.files;
      // The walk expects only real.txt for cases that depend on a repository.
      if (c.needs_git_repo && !use_git) expected.clear();
      expected.push_back({"real.txt", "Text", 2});
      // Sorted by path because the report lists its files in that order.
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

}  // namespace
}  // namespace kiv::scan
