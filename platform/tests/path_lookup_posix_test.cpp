#include "platform/src/path_lookup.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/src/files.hpp"
#include "platform/tests/scratch_dir.hpp"

namespace kiv::platform {
namespace {

TEST(PathLookup, AbsoluteEntriesOnlyAndExecutablesFirst) {
  ScratchDir dir;
  namespace fs = std::filesystem;
  for (const char* sub : {"a", "b", "c"}) fs::create_directories(dir / sub);
  auto make = [&](const std::string& path, fs::perms perms) {
    ASSERT_TRUE(write_file_atomic(path, "#!/bin/sh\n"));
    fs::permissions(path, perms);
  };
  make(dir / "a/kiv-tool", fs::perms::owner_read | fs::perms::owner_write);
  make(dir / "b/kiv-tool", fs::perms::owner_all);
  fs::create_directories(dir / "c/kiv-dir");

  struct Case {
    std::string path_list;
    std::optional<std::string> found;
  };
  const Case cases[] = {
      {dir / "a" + ":" + dir / "b", dir / "b/kiv-tool"},  // the executable one wins
      {dir / "a", dir / "a/kiv-tool"},                    // else the file, to report why
      {dir / "c", std::nullopt},                          // a directory is not a program
      {"", std::nullopt},
      {"::" + dir / "b/", dir / "b/kiv-tool"},  // empty entries and a trailing slash
      {"b:" + dir / "c", std::nullopt},         // relative entries are skipped
      {dir / "missing" + ":" + dir / "b", dir / "b/kiv-tool"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path_list);
    EXPECT_EQ(find_on_path("kiv-tool", c.path_list), c.found);
  }
  EXPECT_EQ(find_on_path("kiv-dir", dir / "c"), std::nullopt);
}

}  // namespace
}  // namespace kiv::platform
