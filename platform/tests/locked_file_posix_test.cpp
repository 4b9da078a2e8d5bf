/*
 * Tests FileLock, write_file_locked and read_regular_file on POSIX. The lock lives in a separate
 * file named after the target plus ".lock"; the helper lock_is_free opens that file on its own and
 * tries a non-blocking exclusive flock to see whether anyone holds it. Tests check the lock file's
 * 0600 mode, that a move keeps the lock and destruction ends it, that try_acquire yields an empty
 * optional while it is held, and that a holder's note replaces the previous one and is readable by
 * others. read_regular_file must accept only regular files within the size limit.
 */
#include "platform/src/locked_file.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "platform/src/fd_posix.hpp"
#include "platform/tests/scratch_dir.hpp"

namespace kiv::platform {
namespace {

namespace fs = std::filesystem;

/// Whether another open of `<path>.lock` could take the lock right now.
bool lock_is_free(const std::string& path) {
  // flock locks belong to an open file description, so this separate open conflicts with a holder
  // even in the same process.
  OsHandle fd = adopt_fd(::open((path + ".lock").c_str(), O_RDWR | O_CLOEXEC));
  if (!fd) return true;  // no lock file: nobody can hold it
  // The probe's own lock ends when fd is closed on return, so probing never keeps the lock.
  return ::flock(fd_of(fd), LOCK_EX | LOCK_NB) == 0;
}

TEST(FileLock, IsHeldUntilDestroyedAndThenFree) {
  ScratchDir dir;
  const auto target = dir / "node.json";
  {
    auto lock = FileLock::acquire(target);
    ASSERT_TRUE(lock) << lock.error().text();
    EXPECT_FALSE(lock_is_free(target));
    struct stat st {};
    ASSERT_EQ(::stat((target + ".lock").c_str(), &st), 0);
    // The lock file must be readable and writable by the owner alone.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    FileLock moved = std::move(*lock);
    // The moved-to FileLock still holds the lock.
    EXPECT_FALSE(lock_is_free(target));
  }
  EXPECT_TRUE(lock_is_free(target));
}

TEST(FileLock, TryAcquireGivesNoneWhileHeldAndTheHoldersNote) {
  ScratchDir dir;
  const auto target = dir / "daemon.pid";
  auto first = FileLock::try_acquire(target);
  // Both layers must hold: the attempt succeeded and it yielded a lock.
  ASSERT_TRUE(first && *first);
  ASSERT_TRUE((*first)->leave_note("at /run/long-endpoint"));
  // The shorter note must replace the longer one whole.
  ASSERT_TRUE((*first)->leave_note("at /short"));  // replaced, not appended
  auto second = FileLock::try_acquire(target);
  ASSERT_TRUE(second) << second.error().text();
  EXPECT_FALSE(second->has_value());
  EXPECT_EQ(FileLock::read_note(target), "at /short");
  // Resetting the optional destroys the FileLock and frees the lock for the third attempt.
  first->reset();
  auto third = FileLock::try_acquire(target);
  ASSERT_TRUE(third && *third);
  // With no lock file for the path, read_note returns an empty string.
  EXPECT_EQ(FileLock::read_note(dir / "nothing"), "");
}

TEST(FileLock, RefusesASymlinkedLockFile) {
  ScratchDir dir;
  const auto target = dir / "node.json";
  std::ofstream(dir / "elsewhere") << "x";
  // The lock path is a symlink to another file, which acquire must refuse.
  fs::create_symlink(dir / "elsewhere", target + ".lock");
  EXPECT_FALSE(FileLock::acquire(target));
}

TEST(WriteFileLocked, WritesAndLeavesTheLockFree) {
  ScratchDir dir;
  const auto target = dir / "node.json";
  ASSERT_TRUE(write_file_locked(target, "{}"));
  EXPECT_EQ(read_regular_file(target).value(), "{}");
  EXPECT_TRUE(lock_is_free(target));
  // The locked write leaves no temporary file behind.
  EXPECT_FALSE(fs::exists(target + ".tmp"));
}

TEST(ReadRegularFile, ReadsOnlySmallRegularFiles) {
  ScratchDir dir;
  std::ofstream(dir / "plain") << "hello";
  std::ofstream(dir / "at-limit") << std::string(16, 'a');
  // The limit of 16 is inclusive: 16 bytes are read, 17 are refused.
  std::ofstream(dir / "over-limit") << std::string(17, 'a');
  fs::create_symlink(dir / "plain", dir / "link");
  fs::create_directory(dir / "folder");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);

  struct Case {
    const char* name;
    std::optional<std::string> content;  // none: refused
  };
  const Case cases[] = {
      {"plain", "hello"},        {"at-limit", std::string(16, 'a')}, {"over-limit", std::nullopt},
      {"link", std::nullopt},    {"folder", std::nullopt},           {"fifo", std::nullopt},
      {"missing", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each entry is read with the 16-byte limit; only plain and at-limit return content.
    auto read = read_regular_file(dir / c.name, 16);
    ASSERT_EQ(read.has_value(), c.content.has_value());
    if (c.content) {
      EXPECT_EQ(*read, *c.content);
    }
  }
}

}  // namespace
}  // namespace kiv::platform
