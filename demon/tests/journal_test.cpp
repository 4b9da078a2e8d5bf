/*
 * Tests for Journal. Each test builds a Journal on a journal.jsonl path inside a fresh TempDir,
 * calls append, and then reads the file or the log lines caught by a ScopedLogSink. The tests
 * check that ids have the form "j_<at>_<n>" and count from 1, and that each entry is one compact
 * JSON line with sorted keys in an owner-only file. They also check that a failed write is logged
 * yet still returns an id, that a symlink at the path is not written through, and that a removed
 * file is created again while the count carries on.
 */
#include "demon/src/journal.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "demon/src/log_line.hpp"

namespace kiv::demon {
namespace {

namespace fs = std::filesystem;

/// A fresh directory removed at the end of the test.
class TempDir {
 public:
  // mkdtemp turns the trailing XXXXXX into a unique name in place and creates the directory, so it
  // needs the writable buffer from templ.data().
  TempDir() {
    std::string templ = (fs::temp_directory_path() / "kiv-journal-XXXXXX").string();
    path_ = ::mkdtemp(templ.data());
  }
  ~TempDir() {
    // The error_code overload reports failures through ec instead of throwing, so cleanup cannot
    // throw out of the destructor.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Each line is parsed as its own JSON document; a line that is not JSON throws from parse and
// fails the test.
std::vector<nlohmann::json> read_lines(const fs::path& path) {
  std::ifstream in(path);
  std::vector<nlohmann::json> out;
  for (std::string line; std::getline(in, line);) out.push_back(nlohmann::json::parse(line));
  return out;
}

TEST(Journal, NumbersEntriesFromOneAndSortsTheirKeys) {
  TempDir dir;
  Journal journal(dir.path() / "journal.jsonl");
  std::string first =
      journal.append("term_kill", {{"client", "kiv"}, {"term", "t_abcdefgh"}, {"force", false}});
  std::string second = journal.append("shutdown", {{"client", "kiv"}, {"terms_running", 0}});
  // The trailing number counts appends on this Journal, starting from 1.
  EXPECT_TRUE(first.starts_with("j_") && first.ends_with("_1")) << first;
  EXPECT_TRUE(second.ends_with("_2")) << second;

  std::ifstream in(dir.path() / "journal.jsonl");
  std::string line;
  ASSERT_TRUE(std::getline(in, line));
  auto entry = nlohmann::json::parse(line);
  // The id is rebuilt from the entry's own "at" field. For example, at 1700 gives "j_1700_1".
  std::string at = std::to_string(entry["at"].get<std::int64_t>());
  EXPECT_EQ(first, "j_" + at + "_1");
  // Comparing the raw line checks compact output and alphabetical key order, with the journal's
  // own fields (at, event, id, module) sorted in among the caller's fields.
  EXPECT_EQ(line, R"({"at":)" + at + R"(,"client":"kiv","event":"term_kill","force":false,"id":")" +
                      first + R"(","module":"harness/demon","term":"t_abcdefgh"})");
  // The journal file is created readable and writable by its owner only.
  EXPECT_EQ(fs::status(dir.path() / "journal.jsonl").permissions(),
            fs::perms::owner_read | fs::perms::owner_write);
}

TEST(Journal, AFailedWriteIsLoggedAndStillGivesAnId) {
  TempDir dir;
  // A directory at the journal path makes opening it as a file fail.
  fs::create_directory(dir.path() / "journal.jsonl");  // cannot be opened as a file
  std::vector<nlohmann::json> logged;
  // Every line logged while sink is alive is parsed and kept for inspection.
  ScopedLogSink sink([&](std::string_view line) { logged.push_back(nlohmann::json::parse(line)); });
  Journal journal(dir.path() / "journal.jsonl");
  std::string id = journal.append("effect", {{"client", "kiv"}});
  EXPECT_TRUE(id.ends_with("_1")) << id;
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0]["event"], "journal_write_failed");
  EXPECT_EQ(logged[0]["level"], "error");
  // The error log names the id that append returned even though nothing was written.
  EXPECT_EQ(logged[0]["entry"], id);
  EXPECT_FALSE(logged[0]["error"].get<std::string>().empty());
}

TEST(Journal, ALinkPlantedAtTheJournalPathIsNotFollowed) {
  TempDir dir;
  const fs::path target = dir.path() / "elsewhere";
  // The target holds one byte, so any write through the link would change its size.
  std::ofstream(target).put('x');
  fs::create_symlink(target, dir.path() / "journal.jsonl");
  std::vector<std::string> logged;
  ScopedLogSink sink([&](std::string_view line) { logged.emplace_back(line); });
  Journal journal(dir.path() / "journal.jsonl");
  journal.append("effect", {{"client", "kiv"}});
  EXPECT_EQ(logged.size(), 1u);
  EXPECT_EQ(fs::file_size(target), 1u);  // the link's target is untouched
}

// The counter lives in the Journal object rather than the file, so it carries on after the file is
// removed.
TEST(Journal, ARemovedFileIsCreatedAgainAndTheCounterGoesOn) {
  TempDir dir;
  Journal journal(dir.path() / "journal.jsonl");
  journal.append("shutdown", {});
  fs::remove(dir.path() / "journal.jsonl");
  std::string id = journal.append("shutdown", {});
  auto lines = read_lines(dir.path() / "journal.jsonl");
  // The new file holds only the entry written after the removal.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]["id"], id);
  EXPECT_TRUE(id.ends_with("_2"));
}

}  // namespace
}  // namespace kiv::demon
