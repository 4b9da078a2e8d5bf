/*
 * Tests the file helpers in the form where write_file_atomic is given an explicit temporary path,
 * together with read_file, create_dirs, remove_file and the private-directory checks
 * ensure_private_dir and check_private_dir. Two local helpers serve every test: mode_of reads a
 * path's permission bits and put writes text to a path. Each test works in its own ScratchDir and
 * compares errors by errno code and message text. The private-directory test first makes a good
 * 0700 directory, then builds one bad candidate per case and checks the exact refusal code and
 * reason.
 */
#include "platform/src/files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "platform/src/private_dir.hpp"
#include "platform/tests/scratch_dir.hpp"

namespace kiv::platform {
namespace {

namespace fs = std::filesystem;

// Uses lstat so a symlink reports its own mode rather than its target's; on failure the test is
// marked failed and the zeroed struct yields 0.
unsigned mode_of(const std::string& path) {
  struct stat st{};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  // Masking with 07777 drops the file-type bits and keeps permissions plus setuid, setgid and
  // sticky.
  return st.st_mode & 07777;
}

// The temporary stream is destroyed at the end of the statement, so the file is flushed and closed
// before put returns; an existing file is truncated.
void put(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

TEST(WriteFileAtomic, ReplacesTheTargetWithAPrivateFile) {
  ScratchDir dir;
  const auto target = dir / "daemon.token";
  const auto tmp = dir / "daemon.token.tmp";
  put(target, "old");
  ::chmod(target.c_str(), 0644);
  // The target starts at 0644, so the 0600 afterwards comes from the write.
  ASSERT_TRUE(write_file_atomic(target, tmp, "new token"));
  EXPECT_EQ(read_file(target).value(), "new token");
  EXPECT_EQ(mode_of(target), 0600u);
  EXPECT_FALSE(fs::exists(tmp));
}

TEST(WriteFileAtomic, RemovesALeftoverTemporaryFirst) {
  ScratchDir dir;
  const auto target = dir / "node.json";
  const auto tmp = dir / "node.json.tmp";
  // The 59-character leftover is longer than "{}", so a reused temporary that kept its tail would
  // fail the read-back.
  put(tmp, "a half-written leftover that is longer than the new content");
  ::chmod(tmp.c_str(), 0644);
  ASSERT_TRUE(write_file_atomic(target, tmp, "{}"));
  EXPECT_EQ(read_file(target).value(), "{}");
  EXPECT_EQ(mode_of(target), 0600u);
}

TEST(WriteFileAtomic, NeverWritesThroughASymlinkAtTheTemporaryPath) {
  ScratchDir dir;
  const auto victim = dir / "victim";
  put(victim, "keep me");
  const auto sub = dir / "sub";
  fs::create_directory(sub);
  // A directory at the temporary path cannot be unlinked, so the create must fail.
  const auto target = dir / "daemon.token";
  // Here the temporary path is the directory sub, so the write cannot create its temporary and the
  // target must never appear.
  auto written = write_file_atomic(target, sub, "x");
  ASSERT_FALSE(written);
  EXPECT_FALSE(fs::exists(target));

  // A symlink there is removed, never followed.
  const auto link = dir / "daemon.token.tmp";
  fs::create_symlink(victim, link);
  // The symlink at the temporary path points at victim, whose content must survive unchanged.
  ASSERT_TRUE(write_file_atomic(target, link, "secret"));
  EXPECT_EQ(read_file(victim).value(), "keep me");
  EXPECT_EQ(read_file(target).value(), "secret");
}

TEST(WriteFileAtomic, FailureLeavesTheTargetUnchanged) {
  ScratchDir dir;
  const auto target = dir / "session.json";
  put(target, "old");
  // The temporary lies under a directory that does not exist, so creating it fails with ENOENT
  // before the target is touched.
  auto written = write_file_atomic(target, dir / "missing/session.json.tmp", "new");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().code, ENOENT);
  EXPECT_EQ(read_file(target).value(), "old");
}

TEST(ReadFile, ReportsTheMissingFile) {
  ScratchDir dir;
  auto read = read_file(dir / "absent");
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().code, ENOENT);
  // The message format is "open <path>: <strerror text>".
  EXPECT_EQ(read.error().text(), "open " + (dir / "absent") + ": No such file or directory");
}

TEST(CreateDirs, MakesEveryMissingParentPrivate) {
  ScratchDir dir;
  const auto deep = dir / "a/b/c";
  // a, b and c are all missing, so every level is created with 0700.
  ASSERT_TRUE(create_dirs(deep));
  EXPECT_TRUE(fs::is_directory(deep));
  EXPECT_EQ(mode_of(dir / "a"), 0700u);
  EXPECT_EQ(mode_of(deep), 0700u);
  EXPECT_TRUE(create_dirs(deep));       // existing: fine
  EXPECT_TRUE(create_dirs(deep + "/"));  // trailing separator: fine
}

TEST(CreateDirs, AFileInTheWayFails) {
  ScratchDir dir;
  put(dir / "file", "");
  // Both the file itself and a path beneath it must fail with ENOTDIR.
  for (const auto& path : {dir / "file", dir / "file/below"}) {
    SCOPED_TRACE(path);
    auto made = create_dirs(path);
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error().code, ENOTDIR);
  }
}

TEST(RemoveFile, AMissingFileIsFine) {
  ScratchDir dir;
  put(dir / "f", "x");
  EXPECT_TRUE(remove_file(dir / "f"));
  EXPECT_FALSE(fs::exists(dir / "f"));
  // A second removal of the now-missing file still succeeds.
  EXPECT_TRUE(remove_file(dir / "f"));
}

TEST(PrivateDir, CreatesAndAcceptsOnlyAPrivateDirectoryOfOurs) {
  ScratchDir dir;
  // This directory serves both as the accepted case and as the symlink target for one refused
  // case.
  const auto good = dir / "kiv-0";
  ASSERT_TRUE(ensure_private_dir(good));
  EXPECT_EQ(mode_of(good), 0700u);
  // Calling again on an existing good directory succeeds, and the read-only check agrees.
  EXPECT_TRUE(ensure_private_dir(good));
  EXPECT_TRUE(check_private_dir(good));

  struct Case {
    const char* name;
    // make receives the candidate path and the good directory, which only the symlink case uses.
    void (*make)(const std::string& path, const std::string& good);
    int code;
    const char* why;
  };
  // The expected error object is the path plus the reason in brackets, for example "<dir>/case0
  // (mode 0750, must be 0700)".
  const Case cases[] = {
      {"open to the group", [](const auto& p, const auto&) { fs::create_directory(p); ::chmod(p.c_str(), 0750); },
       EPERM, "mode 0750, must be 0700"},
      {"too closed", [](const auto& p, const auto&) { fs::create_directory(p); ::chmod(p.c_str(), 0500); },
       EPERM, "mode 0500, must be 0700"},
      {"a symlink to a good one", [](const auto& p, const auto& g) { fs::create_directory_symlink(g, p); },
       ELOOP, "a symbolic link"},
      {"a file", [](const auto& p, const auto&) { put(p, ""); }, ENOTDIR, "not a directory"},
      {"another owner", [](const auto& p, const auto&) {
         // The chown result is discarded; without root it fails and the case is skipped below.
         fs::create_directory(p); ::chmod(p.c_str(), 0700); (void)::chown(p.c_str(), 65534, 65534); },
       EPERM, "owned by uid 65534"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // n advances for every case, skipped or not, so each gets its own name case0 to case4.
    const auto path = dir / ("case" + std::to_string(n++));
    c.make(path, good);
    // make has already run, but only root can have given the directory another owner, so other
    // users skip the check.
    if (std::string(c.name) == "another owner" && ::geteuid() != 0) continue;  // needs root
    auto checked = ensure_private_dir(path);
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error().code, c.code);
    EXPECT_EQ(checked.error().object, path + " (" + c.why + ")");
  }
  // check_private_dir does not create anything, so a missing path is reported as ENOENT.
  auto missing = check_private_dir(dir / "missing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, ENOENT);
}

}  // namespace
}  // namespace kiv::platform
