/*
 * Checks the POSIX file helpers that take only a target path: write_file_atomic, read_file,
 * create_dirs and remove_file. Each test makes a fresh ScratchDir, lays out files, symlinks or
 * directories by hand, calls one helper and inspects the result with std::filesystem, read_file
 * and mode_of. The atomic-write tests rely on the temporary living beside the target under the
 * target's name plus ".tmp", so they plant things at that path to see how the write treats them.
 * Errors are judged by their OsErrorKind, not by raw errno values.
 */
#include "platform/src/files.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <utility>

#include "platform/tests/scratch_dir.hpp"

namespace kiv::platform {
namespace {

namespace fs = std::filesystem;

// Each case may pre-create a target, a leftover temporary, or neither, and always expects the same
// end state: target holds the new text with mode 0600 and no temporary remains.
TEST(WriteFileAtomic, LeavesOnlyThePrivateTarget) {
  struct Case {
    const char* name;
    std::optional<std::string> old_target;    // a readable file already there
    std::optional<std::string> leftover_tmp;  // a readable half-written temporary
    std::string text;
  };
  const Case cases[] = {
      {"replaces the target", "old", std::nullopt, "new token"},
      {"removes a longer leftover first", std::nullopt,
       "a half-written leftover that is longer than the new content", "{}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const auto target = dir / "daemon.token";
    const auto tmp = dir / "daemon.token.tmp";
    for (const auto& [path, text] :
         {std::pair{target, c.old_target}, std::pair{tmp, c.leftover_tmp}}) {
      // A nullopt side leaves that path absent for the case.
      if (!text) continue;
      put(path, *text);
      // Starting from 0644 means a 0600 result can only come from the write itself, not from the
      // file that was already there.
      fs::permissions(path, static_cast<fs::perms>(0644));
    }
    ASSERT_TRUE(write_file_atomic(target, c.text));
    EXPECT_EQ(read_file(target).value(), c.text);
    EXPECT_EQ(mode_of(target), 0600u);
    EXPECT_FALSE(fs::exists(tmp));
  }
}

TEST(WriteFileAtomic, NeverWritesThroughASymlinkAtTheTemporaryPath) {
  ScratchDir dir;
  const auto victim = dir / "victim";
  put(victim, "keep me");
  // A symlink at the temporary path is removed, never followed.
  const auto target = dir / "daemon.token";
  // The temporary path is a symlink to a file that must not change.
  fs::create_symlink(victim, dir / "daemon.token.tmp");
  ASSERT_TRUE(write_file_atomic(target, "secret"));
  // Victim still reading "keep me" shows the secret did not go through the link.
  EXPECT_EQ(read_file(victim).value(), "keep me");
  EXPECT_EQ(read_file(target).value(), "secret");
  EXPECT_FALSE(fs::exists(dir / "daemon.token.tmp"));
}

TEST(WriteFileAtomic, FailureLeavesTheTargetUnchanged) {
  ScratchDir dir;
  const auto target = dir / "session.json";
  put(target, "old");
  // A directory at the temporary path cannot be unlinked, so the create must fail.
  fs::create_directory(dir / "session.json.tmp");
  // The directory occupying the temporary name is expected to surface as kExists.
  auto written = write_file_atomic(target, "new");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().kind, OsErrorKind::kExists) << written.error().text();
  // The failed write must not have touched the old content.
  EXPECT_EQ(read_file(target).value(), "old");
}

TEST(ReadFile, ReportsTheMissingFile) {
  ScratchDir dir;
  auto read = read_file(dir / "absent");
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().kind, OsErrorKind::kNotFound);
  // The message format is "open <path>: <system message>".
  EXPECT_EQ(read.error().text(), "open " + (dir / "absent") + ": No such file or directory");
}

TEST(CreateDirs, MakesEveryMissingParentPrivate) {
  ScratchDir dir;
  // None of a, b or c exists beforehand, so all three levels must be made.
  const auto deep = dir / "a/b/c";
  ASSERT_TRUE(create_dirs(deep));
  EXPECT_TRUE(fs::is_directory(deep));
  // Both the topmost new parent and the deepest directory are checked for 0700.
  EXPECT_EQ(mode_of(dir / "a"), 0700u);
  EXPECT_EQ(mode_of(deep), 0700u);
  EXPECT_TRUE(create_dirs(deep));        // existing: fine
  EXPECT_TRUE(create_dirs(deep + "/"));  // trailing separator: fine
}

TEST(CreateDirs, AFileInTheWayFails) {
  ScratchDir dir;
  put(dir / "file", "");
  // Both the file itself and a path beneath it fail with kNotDirectory.
  for (const auto& path : {dir / "file", dir / "file/below"}) {
    SCOPED_TRACE(path);
    auto made = create_dirs(path);
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error().kind, OsErrorKind::kNotDirectory);
  }
}

TEST(RemoveFile, AMissingFileIsFine) {
  ScratchDir dir;
  put(dir / "f", "x");
  EXPECT_TRUE(remove_file(dir / "f"));
  EXPECT_FALSE(fs::exists(dir / "f"));
  // Removing a file that is already gone still counts as success.
  EXPECT_TRUE(remove_file(dir / "f"));
}

}  // namespace
}  // namespace kiv::platform
