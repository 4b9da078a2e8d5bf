/*
 * Tests DirTree and TreeFileReader on POSIX against a scratch tree built by TreeFixture. The tree
 * holds regular files, directories, symbolic links pointing inside and outside the root, a
 * self-loop, and a FIFO and a device when the system lets them be made. Reads must reach only
 * regular files below the root, report links, directories and other kinds without following them,
 * refuse malformed or escaping paths, and stop at the size limit. Listings must give names and
 * kinds without following links.
 */
#include "platform/src/dir_tree.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>

#include "platform/src/capture.hpp"
#include "platform/tests/scratch_dir.hpp"

namespace kiv::platform {
namespace {

namespace fs = std::filesystem;

// This is the read size limit: a file of exactly kLimit bytes is read, kLimit + 1 bytes count as
// too large, and buffers get kLimit + 1 bytes of room.
constexpr std::size_t kLimit = 16;

bool succeeds(const std::vector<std::string>& argv) {
  auto run = run_captured(argv);
  // True only when the program ran and exited with code 0; a failed start also gives false.
  return run && run->status.code == 0;
}

/// A root with plain files and directories, and, beside it, a secret it must never reach.
struct TreeFixture {
  TreeFixture() {
    root = dir / "root";
    fs::create_directories(root + "/a/b");
    fs::create_directories(dir / "outside");
    put(dir / "outside/secret", "secret");
    put(root + "/top.txt", "top\n");
    put(root + "/a/one", "one");
    put(root + "/a/b/two", "two\n2\n");
    put(root + "/a/b/exact", std::string(kLimit, 'x'));
    put(root + "/a/b/over", std::string(kLimit + 1, 'x'));
    // file-link and dir-link have relative targets inside the root, out-link points outside at the
    // secret, and loop points at itself.
    fs::create_symlink("top.txt", root + "/file-link");
    fs::create_symlink(dir / "outside", root + "/out-link");
    fs::create_symlink("a", root + "/dir-link");
    fs::create_symlink("loop", root + "/loop");
    // The FIFO and the device may fail to be made; the cases that need them are then skipped
    // rather than failed.
    fifo_made = succeeds({"mkfifo", root + "/fifo"});
    // A character device (the null device's numbers); needs root, as CI has.
    device_made = succeeds({"mknod", root + "/device", "c", "1", "3"});
  }
  ScratchDir dir;
  std::string root;
  bool fifo_made = false;
  bool device_made = false;
};

TEST(TreeFileReader, ReadsOnlyRegularFilesBelowTheRootWithoutFollowingLinks) {
  TreeFixture fx;
  auto tree = DirTree::open(fx.root);
  ASSERT_TRUE(tree) << tree.error().text();
  TreeFileReader reader(*tree);
  std::vector<char> buffer(kLimit + 1);

  struct Case {
    std::string path;
    std::optional<FileReadOutcome> outcome;  // none: the read fails
    std::string content = {};                // for kRead
    bool needs_fifo = false;
    bool needs_device = false;
  };
  const std::vector<Case> cases = {
      {"top.txt", FileReadOutcome::kRead, "top\n"},
      {"a/one", FileReadOutcome::kRead, "one"},
      {"a/b/two", FileReadOutcome::kRead, "two\n2\n"},
      {"a/b/exact", FileReadOutcome::kRead, std::string(kLimit, 'x')},
      {"a/b/over", FileReadOutcome::kTooLarge},
      {"a", FileReadOutcome::kDirectory},
      {"file-link", FileReadOutcome::kLink},
      {"out-link", FileReadOutcome::kLink},
      {"out-link/secret", FileReadOutcome::kLink},  // through a link to outside the root
      {"dir-link/one", FileReadOutcome::kLink},     // through a link that stays inside
      {"loop", FileReadOutcome::kLink},
      {"loop/x", FileReadOutcome::kLink},
      {"fifo", FileReadOutcome::kNotRegular, "", true},
      {"device", FileReadOutcome::kNotRegular, "", false, true},
      {"missing", std::nullopt},
      {"a/missing/x", std::nullopt},
      {"top.txt/x", std::nullopt},  // a file used as a directory
      {"../outside/secret", std::nullopt},
      {"a/../../outside/secret", std::nullopt},
      {"./top.txt", std::nullopt},
      {"a//one", std::nullopt},
      {"/etc/passwd", std::nullopt},
      {"", std::nullopt},
      {"a/", std::nullopt},
      {std::string("top.txt\0x", 9), std::nullopt},
  };
  // Twice, in two orders, so the kept directory handles are used and replaced.
  for (int round = 0; round < 2; ++round) {
    for (std::size_t n = 0; n < cases.size(); ++n) {
      // Round 0 walks the cases forward and round 1 backward; with 25 cases, n = 0 picks case 24
      // in the second round.
      const Case& c = cases[round == 0 ? n : cases.size() - 1 - n];
      if ((c.needs_fifo && !fx.fifo_made) || (c.needs_device && !fx.device_made)) continue;
      SCOPED_TRACE(c.path);
      // Filling with '?' keeps leftovers from an earlier read from passing for this read's
      // content.
      std::fill(buffer.begin(), buffer.end(), '?');
      auto read = reader.read(c.path, kLimit, buffer);
      if (!c.outcome) {
        EXPECT_FALSE(read);
        continue;
      }
      ASSERT_TRUE(read) << read.error().text();
      EXPECT_EQ(read->outcome, *c.outcome);
      if (*c.outcome == FileReadOutcome::kRead) {
        EXPECT_EQ(std::string(buffer.data(), read->size), c.content);
      }
    }
  }
}

TEST(TreeFileReader, RefusesABufferWithoutRoomForTheExtraByte) {
  TreeFixture fx;
  auto tree = DirTree::open(fx.root);
  ASSERT_TRUE(tree);
  TreeFileReader reader(*tree);
  std::vector<char> buffer(kLimit);
  // A buffer of kLimit bytes lacks the one extra byte beyond the limit, so the read is refused.
  EXPECT_FALSE(reader.read("top.txt", kLimit, buffer));
}

TEST(TreeFileReader, ASparseFileFarOverTheLimitIsNeverRead) {
  ScratchDir dir;
  put(dir / "huge", "");
  // The outcome must be kTooLarge for a file whose size is 10 GiB although it occupies almost no
  // disk.
  fs::resize_file(dir / "huge", 10ull << 30);  // 10 GiB of holes
  auto tree = DirTree::open(dir.path);
  ASSERT_TRUE(tree);
  TreeFileReader reader(*tree);
  std::vector<char> buffer(kLimit + 1);
  auto read = reader.read("huge", kLimit, buffer);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->outcome, FileReadOutcome::kTooLarge);
}

TEST(DirTree, ListsNamesAndKindsWithoutFollowingLinks) {
  TreeFixture fx;
  // A name that is not valid UTF-8 must be listed byte for byte.
  put(fx.root + "/a/b/\xff\xfe", "raw name");
  auto tree = DirTree::open(fx.root);
  ASSERT_TRUE(tree);

  auto sorted = [](std::vector<DirEntry> entries) {
    std::ranges::sort(entries, {}, &DirEntry::name);
    return entries;
  };
  auto top = tree->list("");
  ASSERT_TRUE(top) << top.error().text();
  std::vector<DirEntry> expected = {
      {"a", EntryKind::kDirectory},    {"dir-link", EntryKind::kLink},
      {"file-link", EntryKind::kLink}, {"loop", EntryKind::kLink},
      {"out-link", EntryKind::kLink},  {"top.txt", EntryKind::kRegular}};
  // The FIFO and the device are expected as kOther only when the fixture managed to make them.
  if (fx.fifo_made) expected.push_back({"fifo", EntryKind::kOther});
  if (fx.device_made) expected.push_back({"device", EntryKind::kOther});
  EXPECT_EQ(sorted(top->entries), sorted(expected));

  auto nested = tree->list("a/b");
  ASSERT_TRUE(nested);
  EXPECT_EQ(sorted(nested->entries), sorted({{"exact", EntryKind::kRegular},
                                             {"over", EntryKind::kRegular},
                                             {"two", EntryKind::kRegular},
                                             {"\xff\xfe", EntryKind::kRegular}}));

  for (const char* refused :
       {"out-link", "dir-link", "loop", "missing", "top.txt", "..", "a/../..", "/"}) {
    SCOPED_TRACE(refused);
    EXPECT_FALSE(tree->list(refused));
  }
}

TEST(DirTree, OpeningAMissingRootFails) {
  ScratchDir dir;
  EXPECT_FALSE(DirTree::open(dir / "missing"));
  put(dir / "file", "x");
  // A path to a regular file is refused as a root too.
  EXPECT_FALSE(DirTree::open(dir / "file"));
}

}  // namespace
}  // namespace kiv::platform
