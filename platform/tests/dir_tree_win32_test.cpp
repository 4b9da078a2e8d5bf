// Reading a directory tree on Windows: listings with kinds, whole reads within a limit, and
// links (symbolic links, junctions) reported, never followed.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/src/dir_tree.hpp"
#include "platform/src/files.hpp"
#include "platform/src/paths.hpp"
#include "platform/tests/os_helpers.hpp"
#include "platform/tests/scratch_dir.hpp"

namespace kiv::platform {
namespace {

namespace fs = std::filesystem;

// Holds a scratch tree with two nested directories and three files at various depths, plus one
// file whose name has non-ASCII UTF-8 bytes; the big file holds 5000 bytes, over the 4096 limit
// used below.
struct Tree {
  ScratchDir dir;
  Tree() {
    // Paths are joined here with backslashes, the Windows separator, while the tree's own calls
    // below take forward slashes.
    EXPECT_TRUE(create_dirs(dir / "src\\deep"));
    write("top.txt", "top");
    write("src\\main.c", "int main;");
    write("src\\deep\\big.bin", std::string(5000, 'b'));
    write("\xc3\xa9t\xc3\xa9.txt", "accent");
  }
  void write(const std::string& name, const std::string& content) {
    EXPECT_TRUE(write_file_atomic(dir / name, content));
  }
};

// Sorting by name lets a listing be compared with an expected list whatever order it comes in.
std::vector<DirEntry> sorted(std::vector<DirEntry> entries) {
  std::ranges::sort(entries, {}, &DirEntry::name);
  return entries;
}

TEST(DirTreeWin32, ListsNamesAndKinds) {
  Tree tree;
  auto opened = DirTree::open(tree.dir.path);
  ASSERT_TRUE(opened.has_value()) << opened.error().text();
  auto root = opened->list("");
  ASSERT_TRUE(root.has_value()) << root.error().text();
  EXPECT_EQ(sorted(root->entries),
            (std::vector<DirEntry>{{"src", EntryKind::kDirectory},
                                   {"top.txt", EntryKind::kRegular},
                                   {"\xc3\xa9t\xc3\xa9.txt", EntryKind::kRegular}}));
  auto deep = opened->list("src/deep");
  ASSERT_TRUE(deep.has_value());
  EXPECT_EQ(deep->entries, (std::vector<DirEntry>{{"big.bin", EntryKind::kRegular}}));
  // A backslash, an empty component, a parent step and a drive name are each refused as invalid,
  // not merely as not found.
  for (const char* bad : {"..", "src/..", "src//deep", "src\\deep", "C:"}) {
    SCOPED_TRACE(bad);
    auto refused = opened->list(bad);
    ASSERT_FALSE(refused.has_value());
    EXPECT_TRUE(refused.error().is(OsErrorKind::kInvalid));
  }
  // A missing directory fails too, though no error kind is checked for it.
  EXPECT_FALSE(opened->list("absent").has_value());
}

TEST(DirTreeWin32, ReadsWithinTheLimitAndReportsTheRest) {
  Tree tree;
  auto opened = DirTree::open(tree.dir.path);
  ASSERT_TRUE(opened.has_value());
  TreeFileReader reader(*opened);
  // 4097 bytes is the 4096 limit plus the one extra byte the reader requires.
  std::vector<char> buffer(4097);
  struct Case {
    const char* path;
    FileReadOutcome outcome;
    std::string content;
  };
  const Case cases[] = {
      {"top.txt", FileReadOutcome::kRead, "top"},
      {"src/main.c", FileReadOutcome::kRead, "int main;"},
      {"src/deep/big.bin", FileReadOutcome::kTooLarge, ""},
      {"src/deep", FileReadOutcome::kDirectory, ""},
      {"\xc3\xa9t\xc3\xa9.txt", FileReadOutcome::kRead, "accent"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto read = reader.read(c.path, 4096, buffer);
    ASSERT_TRUE(read.has_value()) << read.error().text();
    EXPECT_EQ(read->outcome, c.outcome);
    if (c.outcome == FileReadOutcome::kRead) {
      EXPECT_EQ(std::string(buffer.data(), read->size), c.content);
    }
  }
  EXPECT_FALSE(reader.read("src/absent.c", 4096, buffer).has_value());
  // Ten bytes is far short of the 4097 needed for a 4096 limit, so the read fails although top.txt
  // holds only three bytes.
  EXPECT_FALSE(reader.read("top.txt", 4096, std::span(buffer).first(10)).has_value())
      << "no room for limit + 1";
}

TEST(DirTreeWin32, LinksAreReportedNotFollowed) {
  if (running_under_wine()) GTEST_SKIP() << "wine can neither make nor inspect symbolic links";
  Tree tree;
  ScratchDir outside;
  ASSERT_TRUE(write_file_atomic(outside / "secret", "secret"));
  std::error_code error;
  fs::create_symlink(path_from_utf8(outside / "secret"), path_from_utf8(tree.dir / "file-link"),
                     error);
  // The directory link is tried only when the file link was made, so error holds the first
  // failure.
  if (!error)
    fs::create_directory_symlink(path_from_utf8(outside.path),
                                 path_from_utf8(tree.dir / "dir-link"), error);
  if (error)
    GTEST_SKIP() << "making a symbolic link needs developer mode or the privilege: "
                 << error.message();
  auto opened = DirTree::open(tree.dir.path);
  ASSERT_TRUE(opened.has_value());
  auto root = opened->list("");
  ASSERT_TRUE(root.has_value());
  for (const char* name : {"file-link", "dir-link"}) {
    SCOPED_TRACE(name);
    // Both links must appear among the root's entries as kLink, whatever they point to.
    auto entry = std::ranges::find(root->entries, std::string(name), &DirEntry::name);
    ASSERT_NE(entry, root->entries.end());
    EXPECT_EQ(entry->kind, EntryKind::kLink);
  }
  TreeFileReader reader(*opened);
  std::vector<char> buffer(100);
  EXPECT_EQ(reader.read("file-link", 50, buffer)->outcome, FileReadOutcome::kLink);
  // A path through a directory link is reported as kLink instead of reaching the secret outside
  // the tree.
  EXPECT_EQ(reader.read("dir-link/secret", 50, buffer)->outcome, FileReadOutcome::kLink);
  // Listing through the directory link fails as well.
  EXPECT_FALSE(opened->list("dir-link").has_value());
}

}  // namespace
}  // namespace kiv::platform
