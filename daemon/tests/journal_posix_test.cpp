// The journal file on a POSIX file system: its mode, and a link planted where it goes.

#include "daemon/src/journal.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "log/src/log.hpp"
#include "platform/tests/scratch_dir.hpp"

namespace kiv::daemon {
namespace {

namespace fs = std::filesystem;

TEST(Journal, TheFileIsTheOwnersAlone) {
  platform::ScratchDir scratch;
  Journal journal(scratch / "journal.jsonl");
  journal.append("shutdown", {});
  EXPECT_EQ(fs::status(scratch / "journal.jsonl").permissions(),
            fs::perms::owner_read | fs::perms::owner_write);
}

TEST(Journal, ALinkPlantedAtTheJournalPathIsNotFollowed) {
  platform::ScratchDir scratch;
  const fs::path dir = scratch.path;
  const fs::path target = dir / "elsewhere";
  std::ofstream(target).put('x');
  fs::create_symlink(target, dir / "journal.jsonl");
  std::vector<std::string> logged;
  log::ScopedLogSink sink([&](std::string_view line) { logged.emplace_back(line); });
  Journal journal(scratch / "journal.jsonl");
  journal.append("effect", {{"client", "kiv"}});
  EXPECT_EQ(logged.size(), 1u);
  EXPECT_EQ(fs::file_size(target), 1u);  // the link's target is untouched
}

}  // namespace
}  // namespace kiv::daemon
