// Foreground runs, process probes and our own PATH lookup.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/src/exec.hpp"
#include "platform/src/path_lookup.hpp"
#include "platform/src/current_process.hpp"
#include "platform/src/spawn.hpp"
#include "platform/tests/scratch_dir.hpp"

namespace kiv::platform {
namespace {

TEST(ProcessExists, LiveEndedAndZombie) {
  EXPECT_TRUE(process_exists(current_pid()));
  EXPECT_FALSE(process_exists(0));
  EXPECT_FALSE(process_exists(-1));

  SpawnOptions options;
  options.argv = {"true"};
  auto child = spawn(options);
  ASSERT_TRUE(child) << child.error().text();
  const int pid = child->pid();
  auto ready = child->wait_event(nullptr, std::chrono::steady_clock::now() + std::chrono::seconds(10));
  ASSERT_TRUE(ready && ready->exited);
  // Ended but not yet reaped: a zombie counts as gone.
  EXPECT_FALSE(process_exists(pid));
  ASSERT_TRUE(child->wait());
  EXPECT_FALSE(process_exists(pid));
}

TEST(RunForeground, ExitCodesAndSignals) {
  struct Case {
    std::string script;
    ExitStatus status;
  };
  const Case cases[] = {
      {"exit 0", {0, 0}},
      {"exit 7", {7, 0}},
      {"kill -9 $$", {-1, 9}},
      {"kill -PIPE $$", {-1, 13}},  // the child starts with SIGPIPE at its default again
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    auto status = run_foreground("/bin/sh", {"sh", "-c", c.script});
    ASSERT_TRUE(status) << status.error().text();
    EXPECT_EQ(*status, c.status);
  }
  auto missing = run_foreground("/nonexistent/kiv-x", {"kiv-x"});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, ENOENT);
}

TEST(PathLookup, AbsoluteEntriesOnlyAndExecutablesFirst) {
  ScratchDir dir;
  namespace fs = std::filesystem;
  for (const char* sub : {"a", "b", "c"}) fs::create_directories(dir / sub);
  auto make = [&](const std::string& path, fs::perms perms) {
    ASSERT_TRUE(write_file_atomic(path, path + ".tmp", "#!/bin/sh\n"));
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
      {dir / "a" + ":" + dir / "b", dir / "b/kiv-tool"},      // the executable one wins
      {dir / "a", dir / "a/kiv-tool"},                         // else the file, to report why
      {dir / "c", std::nullopt},                               // a directory is not a program
      {"", std::nullopt},
      {"::" + dir / "b/", dir / "b/kiv-tool"},                // empty entries and a trailing slash
      {"b:" + dir / "c", std::nullopt},                        // relative entries are skipped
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
