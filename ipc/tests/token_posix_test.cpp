// The token file replaced by what is not a file: every read fails at once, saying why.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "ipc/src/token.hpp"
#include "platform/tests/scratch_dir.hpp"

namespace kiv::ipc {
namespace {

namespace fs = std::filesystem;

TEST(TokenFile, OnlyASmallRegularFileIsRead) {
  platform::ScratchDir dir;
  std::ofstream(dir / "real.token") << "kivd_abc";
  struct Case {
    const char* name;
    std::function<void(const std::string& path)> make;
    platform::OsErrorKind kind;
    std::string reason;
  };
  const Case cases[] = {
      // A FIFO kept every command waiting for a writer that never came.
      {"fifo", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); },
       platform::OsErrorKind::kNotRegular, "not a regular file"},
      // A link to /dev/zero was read without end.
      {"link to /dev/zero", [](const std::string& path) { fs::create_symlink("/dev/zero", path); },
       platform::OsErrorKind::kSymlink, "a symbolic link"},
      {"link to a token",
       [&](const std::string& path) { fs::create_symlink(dir / "real.token", path); },
       platform::OsErrorKind::kSymlink, "a symbolic link"},
      {"directory", [](const std::string& path) { fs::create_directory(path); },
       platform::OsErrorKind::kOther, "Is a directory"},
  };
  int made = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir / ("daemon.token." + std::to_string(++made));
    c.make(path);
    auto read = read_token_file(path);
    ASSERT_FALSE(read.has_value()) << *read;
    EXPECT_EQ(read.error().kind, c.kind);
    EXPECT_EQ(read.error().reason(), c.reason);
  }
}

}  // namespace
}  // namespace kiv::ipc
