// Private files on Windows: owner-only DACLs, atomic replacement, reparse points refused, and
// the lock beside a home file that leaves its note readable.

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/src/files.hpp"
#include "platform/src/locked_file.hpp"
#include "platform/src/new_file.hpp"
#include "platform/src/owned_dir.hpp"
#include "platform/src/paths.hpp"
#include "platform/src/wide_win32.hpp"
#include "platform/tests/os_helpers.hpp"
#include "platform/tests/scratch_dir.hpp"

namespace kiv::platform {
namespace {

namespace fs = std::filesystem;

// Reason given when a test skips its DACL assertions under Wine.
constexpr const char* kWineKeepsNoDacl =
    "wine reports a default DACL, not the one a file was given";

// Makes one object of each kind through the library, nested directories, an atomic write, an
// append file, a NewFile and a lock file, then checks each of them and the scratch root for an
// owner-only DACL.
TEST(FilesWin32, EverythingWeCreateIsPrivate) {
  if (running_under_wine()) GTEST_SKIP() << kWineKeepsNoDacl;
  ScratchDir dir;
  // Backslashes are Windows separators, so a, b and c are three nested levels.
  const std::string deep = dir / "a\\b\\c";
  ASSERT_TRUE(create_dirs(deep));
  ASSERT_TRUE(write_file_atomic(dir / "atomic", "x"));
  // The returned file, NewFile and lock objects are discarded at once; only what they left on disk
  // is checked below.
  ASSERT_TRUE(open_append_private(dir / "log").has_value());
  ASSERT_TRUE(NewFile::create(dir / "download").has_value());
  ASSERT_TRUE(FileLock::acquire(dir / "node.json").has_value());
  for (const std::string& path : {dir.path, dir / "a", deep, dir / "atomic", dir / "log",
                                  dir / "download", dir / "node.json.lock"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(is_owner_only(path), true);
  }
}

TEST(FilesWin32, AtomicWriteReplacesAndClearsALeftover) {
  ScratchDir dir;
  const std::string target = dir / "daemon.token";
  // A leftover at the temporary name is planted with the same atomic write, under the ".tmp" name
  // directly.
  ASSERT_TRUE(write_file_atomic(target + ".tmp", "old temp"));  // a leftover of a failed write
  ASSERT_TRUE(write_file_atomic(target, "first"));
  EXPECT_EQ(read_file(target).value(), "first");
  // The first real write must remove that leftover, not just overwrite the target.
  EXPECT_FALSE(fs::exists(path_from_utf8(target + ".tmp")));
  ASSERT_TRUE(write_file_atomic(target, "second"));
  EXPECT_EQ(read_file(target).value(), "second");
  EXPECT_FALSE(fs::exists(path_from_utf8(target + ".tmp")));
  ASSERT_TRUE(remove_file(target));
  // Removing the already removed file still succeeds.
  ASSERT_TRUE(remove_file(target)) << "a file already gone is fine";
}

TEST(FilesWin32, AppendingKeepsWhatWasThereAndMakesAnOpenFilePrivate) {
  ScratchDir dir;
  const std::string log = dir / "journal.jsonl";
  {
    auto file = open_append_private(log);
    ASSERT_TRUE(file.has_value());
    ASSERT_TRUE(write_all(*file, "one\n"));
  }
  // Opened to everyone, as an older version might have left it.
  auto handle = std::unique_ptr<void, decltype(&::CloseHandle)>(
      ::CreateFileW(to_wide(log).c_str(), READ_CONTROL | WRITE_DAC, FILE_SHARE_READ, nullptr,
                    OPEN_EXISTING, 0, nullptr),
      &::CloseHandle);
  PSECURITY_DESCRIPTOR open_to_all = nullptr;
  // In SDDL this is a protected DACL granting full file access to Everyone.
  ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(
      L"D:P(A;;FA;;;WD)", SDDL_REVISION_1, &open_to_all, nullptr));
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  ::GetSecurityDescriptorDacl(open_to_all, &present, &dacl, &defaulted);
  ASSERT_EQ(::SetSecurityInfo(handle.get(), SE_FILE_OBJECT,
                              DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                              nullptr, nullptr, dacl, nullptr),
            static_cast<DWORD>(ERROR_SUCCESS));
  ::LocalFree(open_to_all);
  // The handle shares only reading, so it is closed before the library reopens the file for
  // appending.
  handle.reset();
  {
    auto file = open_append_private(log);
    ASSERT_TRUE(file.has_value());
    ASSERT_TRUE(write_all(*file, "two\n"));
  }
  // Both lines are present, so reopening kept the earlier content and appended after it.
  EXPECT_EQ(read_file(log).value(), "one\ntwo\n");
  // The skip comes after the content check so Wine still covers appending.
  if (running_under_wine()) GTEST_SKIP() << kWineKeepsNoDacl;
  EXPECT_EQ(is_owner_only(log), true);
}

TEST(FilesWin32, DirectoriesAreRefusedWhereAFileBelongs) {
  ScratchDir dir;
  ASSERT_TRUE(create_dirs(dir / "sub"));
  // A directory is refused as an append target.
  auto appended = open_append_private(dir / "sub");
  EXPECT_FALSE(appended.has_value());
  auto read = read_regular_file(dir / "sub");
  ASSERT_FALSE(read.has_value());
  // read_regular_file reports a directory as kInvalid.
  EXPECT_TRUE(read.error().is(OsErrorKind::kInvalid)) << read.error().text();
  ASSERT_TRUE(write_file_atomic(dir / "file", "x"));
  // An existing file at the path fails with kNotDirectory rather than being treated as an existing
  // directory.
  auto under_file = create_dirs(dir / "file");
  ASSERT_FALSE(under_file.has_value());
  EXPECT_TRUE(under_file.error().is(OsErrorKind::kNotDirectory));
}

TEST(FilesWin32, LinksAreNeverFollowedIntoHomeFiles) {
  if (running_under_wine()) GTEST_SKIP() << "wine can neither make nor inspect symbolic links";
  ScratchDir dir;
  ASSERT_TRUE(write_file_atomic(dir / "victim", "secret"));
  std::error_code error;
  // The error_code overload turns a missing privilege into a skip instead of an exception.
  fs::create_symlink(path_from_utf8(dir / "victim"), path_from_utf8(dir / "link"), error);
  if (error)
    GTEST_SKIP() << "making a symbolic link needs developer mode or the privilege: "
                 << error.message();
  auto read = read_regular_file(dir / "link");
  ASSERT_FALSE(read.has_value());
  // A link is refused with kSymlink rather than read through.
  EXPECT_TRUE(read.error().is(OsErrorKind::kSymlink));
  // Appending through the link is refused as well.
  EXPECT_FALSE(open_append_private(dir / "link").has_value());
  // NewFile::create succeeds on the link's path, and victim still reading "secret" shows the link
  // was not written through.
  ASSERT_TRUE(NewFile::create(dir / "link").has_value());  // the link is replaced, not followed
  EXPECT_EQ(read_file(dir / "victim").value(), "secret");
}

TEST(FilesWin32, TheLockIsExclusiveAndItsNoteStaysReadable) {
  ScratchDir dir;
  const std::string file = dir / "node.json";
  auto held = FileLock::acquire(file);
  ASSERT_TRUE(held.has_value()) << held.error().text();
  ASSERT_TRUE(held->leave_note("pid 42"));
  // try_acquire has two layers: the outer value means the attempt ran, the inner optional is empty
  // while another holder has the lock.
  auto second = FileLock::try_acquire(file);
  ASSERT_TRUE(second.has_value());
  EXPECT_FALSE(second->has_value()) << "a second holder while the first holds it";
  // read_note reads the note without taking the lock.
  EXPECT_EQ(FileLock::read_note(file), "pid 42");
  ASSERT_TRUE(held->leave_note("pid 7"));
  // "pid 7" is one character shorter than "pid 42", so a leftover "2" would show if the note were
  // not replaced whole.
  EXPECT_EQ(FileLock::read_note(file), "pid 7") << "a shorter note replaces the longer one";
  { auto released = std::move(*held); }
  auto third = FileLock::try_acquire(file);
  ASSERT_TRUE(third.has_value());
  EXPECT_TRUE(third->has_value());
  ASSERT_TRUE(write_file_locked(dir / "other.json", "{}"));
  EXPECT_EQ(read_regular_file(dir / "other.json").value(), "{}");
  // The limit of 1 byte is below the 2 bytes of "{}", so the read is refused.
  EXPECT_FALSE(read_regular_file(dir / "other.json", 1).has_value()) << "over the limit";
}

TEST(FilesWin32, NewFileIsCreatedFreshAndSynced) {
  ScratchDir dir;
  // The 13-character stale file is longer than "new", so reading back exactly "new" shows the file
  // was created fresh, not overwritten in place.
  ASSERT_TRUE(write_file_atomic(dir / "update.tmp", "stale content"));
  auto file = NewFile::create(dir / "update.tmp");
  ASSERT_TRUE(file.has_value());
  ASSERT_TRUE(file->write("new"));
  ASSERT_TRUE(file->sync());
  ASSERT_TRUE(file->close());
  // A second close also succeeds.
  ASSERT_TRUE(file->close()) << "closing twice is harmless";
  EXPECT_EQ(read_file(dir / "update.tmp").value(), "new");
}

TEST(FilesWin32, OwnedDirectoryIsMadePrivate) {
  ScratchDir dir;
  ASSERT_TRUE(fs::create_directory(path_from_utf8(dir / "home")));
  ASSERT_TRUE(make_owned_dir_private(dir / "home"));
  // A missing directory fails with kNotFound rather than being created.
  auto missing = make_owned_dir_private(dir / "absent");
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().is(OsErrorKind::kNotFound));
  // The skip comes after the error check so Wine still covers the missing case.
  if (running_under_wine()) GTEST_SKIP() << kWineKeepsNoDacl;
  EXPECT_EQ(is_owner_only(dir / "home"), true);
}

}  // namespace
}  // namespace kiv::platform
