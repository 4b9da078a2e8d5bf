/*
 * Checks on POSIX that remove_abandoned_downloads deletes only regular files whose temporary name
 * names a process that is not running. The running process's file survives, as do a symbolic link
 * and a directory bearing dead owners' names. A name with a leading zero and any unrelated file
 * also survive.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "platform/src/current_process.hpp"
#include "platform/tests/scratch_dir.hpp"
#include "update/src/abandoned_downloads.hpp"
#include "update/src/download.hpp"

namespace kiv::update {
namespace {

// Above the largest pid_max Linux allows (2^22), so no process can have it.
constexpr platform::ProcessId kNeverRunning = (1 << 22) + 1;

// Lists only the entries directly in dir, without recursing.
std::set<std::string> names_in(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    names.insert(entry.path().filename());
  return names;
}

// An update killed outright left its download behind, and no later run removed it.
TEST(AbandonedDownloads, RemovesOnlyRegularFilesOfUpdatesThatNoLongerRun) {
  platform::ScratchDir dir;
  platform::ScratchDir outside;
  const std::string dead = temporary_name(kNeverRunning);
  // kNeverRunning + 1 and + 2 are still above the pid limit, so all three owners count as gone.
  const std::string dead_link = temporary_name(kNeverRunning + 1);
  const std::string dead_dir = temporary_name(kNeverRunning + 2);
  const std::string alive = temporary_name(platform::current_pid());
  const std::string look_alike = ".kiv-update-0" + std::to_string(kNeverRunning) + ".tmp";
  for (const auto& name : {dead, alive, look_alike, std::string("kiv")})
    std::ofstream(dir / name) << "x";
  std::ofstream(outside / "target") << "kept";
  // Both the link and its target outside the directory are expected to remain afterwards.
  std::filesystem::create_symlink(outside / "target", dir / dead_link);
  std::filesystem::create_directory(dir / dead_dir);

  remove_abandoned_downloads(dir.path);

  EXPECT_EQ(names_in(dir.path),
            (std::set<std::string>{alive, dead_link, dead_dir, look_alike, "kiv"}));
  EXPECT_TRUE(std::filesystem::exists(outside / "target"));
}

}  // namespace
}  // namespace kiv::update
