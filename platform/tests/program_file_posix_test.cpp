/*
 * Checks three file operations on a POSIX system: telling whether a path names the running
 * executable, moving a downloaded file into the program's place, and creating a new file that
 * never writes through a link or into old content. Each test works inside its own ScratchDir,
 * which is removed when the test ends, so the files made here do not outlive the test.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/src/current_process.hpp"
#include "platform/src/files.hpp"
#include "platform/src/new_file.hpp"
#include "platform/src/program_file.hpp"
#include "platform/tests/scratch_dir.hpp"

namespace kiv::platform {
namespace {

// The expected answers ask about the file itself, not its bytes. A byte-for-byte copy must not
// count, but a symlink to the running file does. A missing path is a plain false, not an error,
// since the ASSERT on each result needs a value.
TEST(ProgramFile, OnlyTheRunningFileIsTheRunningProgram) {
  ScratchDir dir;
  auto running = current_executable();
  ASSERT_TRUE(running) << running.error().text();
  std::filesystem::copy_file(*running, dir / "copy");
  std::filesystem::create_symlink(*running, dir / "link");

  struct Case {
    std::string path;
    bool is_running;
  };
  const Case cases[] = {
      {*running, true},
      {dir / "link", true},  // a link to the running file names it
      {dir / "copy", false},
      {dir / "missing", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto named = names_running_program(c.path);
    ASSERT_TRUE(named) << named.error().text();
    EXPECT_EQ(*named, c.is_running);
  }
}

// The download starts at mode 0600 and the program at 0751, so the mode check afterwards shows
// that the result takes the old program's mode. The second call, whose source does not exist, must
// fail and leave the content from the first replacement untouched.
TEST(ProgramFile, ReplacementTakesTheOldModeAndLeavesNoNewFile) {
  ScratchDir dir;
  const std::string program = dir / "kiv";
  ASSERT_TRUE(write_file_atomic(program, "old build"));
  std::filesystem::permissions(program, std::filesystem::perms(0751));
  auto download = NewFile::create(dir / ".kiv-update-1.tmp");
  ASSERT_TRUE(download);
  ASSERT_TRUE(download->write("new build"));
  ASSERT_TRUE(download->close());
  EXPECT_EQ(std::filesystem::status(download->path()).permissions(), std::filesystem::perms(0600));

  ASSERT_TRUE(replace_program_file(download->path(), program));
  EXPECT_EQ(read_file(program).value_or(""), "new build");
  EXPECT_EQ(std::filesystem::status(program).permissions(), std::filesystem::perms(0751));
  EXPECT_FALSE(std::filesystem::exists(download->path()));

  auto missing = replace_program_file(dir / "gone.tmp", program);
  ASSERT_FALSE(missing);
  EXPECT_EQ(read_file(program).value_or(""), "new build")
      << "a failed replacement changed the program";
}

// The leftover holds 21 bytes and "new" only 3. Reading back exactly "new" shows the old tail was
// not kept. Reading "precious" from the target shows the write through "link" replaced the link
// rather than following it.
TEST(NewFile, NeverWritesThroughALinkOrIntoOldContent) {
  ScratchDir dir;
  const std::string target = dir / "target";
  ASSERT_TRUE(write_file_atomic(target, "precious"));
  std::filesystem::create_symlink(target, dir / "link");
  ASSERT_TRUE(write_file_atomic(dir / "leftover", "a long stale leftover"));

  for (const std::string name : {"link", "leftover"}) {
    SCOPED_TRACE(name);
    auto file = NewFile::create(dir / name);
    ASSERT_TRUE(file) << file.error().text();
    ASSERT_TRUE(file->write("new"));
    ASSERT_TRUE(file->sync());
    ASSERT_TRUE(file->close());
    EXPECT_EQ(read_file(dir / name).value_or(""), "new");
    EXPECT_FALSE(std::filesystem::is_symlink(dir / name));
  }
  EXPECT_EQ(read_file(target).value_or(""), "precious");

  auto nowhere = NewFile::create(dir / "no-such-dir/file");
  ASSERT_FALSE(nowhere);
  EXPECT_TRUE(nowhere.error().is(OsErrorKind::kNotFound));
}

}  // namespace
}  // namespace kiv::platform
