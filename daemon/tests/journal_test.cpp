/*
 * Checks how a Journal appends JSON lines to its file: each append returns an id of the form
 * j_<at>_<n> from a counter kept by that Journal object, writes one compact line with sorted keys,
 * logs rather than throws when the file cannot be written, and creates a removed file again.
 * journal_entry_text is also called on its own, to show how long client texts and lists are cut
 * before they are recorded. Each test has its own ScratchDir, so no file or counter carries over
 * from one test to the next.
 */
#include "daemon/src/journal.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "daemon/src/record_cuts.hpp"
#include "log/src/log.hpp"
#include "platform/tests/scratch_dir.hpp"

namespace kiv::daemon {
namespace {

namespace fs = std::filesystem;

// Parses each line of the file as a separate JSON value; a line that is not whole JSON makes parse
// throw, which fails the calling test.
std::vector<nlohmann::json> read_lines(const fs::path& path) {
  std::ifstream in(path);
  std::vector<nlohmann::json> out;
  for (std::string line; std::getline(in, line);) out.push_back(nlohmann::json::parse(line));
  return out;
}

TEST(Journal, NumbersEntriesFromOneAndSortsTheirKeys) {
  platform::ScratchDir scratch;
  const fs::path dir = scratch.path;
  Journal journal(scratch / "journal.jsonl");
  // A fresh Journal counts from 1, so the first id ends with _1 and the next one with _2.
  std::string first =
      journal.append("term_kill", {{"client", "kiv"}, {"term", "t_abcdefgh"}, {"force", false}});
  std::string second = journal.append("shutdown", {{"client", "kiv"}, {"terms_running", 0}});
  EXPECT_TRUE(first.starts_with("j_") && first.ends_with("_1")) << first;
  EXPECT_TRUE(second.ends_with("_2")) << second;

  std::ifstream in(dir / "journal.jsonl");
  std::string line;
  ASSERT_TRUE(std::getline(in, line));
  auto entry = nlohmann::json::parse(line);
  // The middle part of the id is the entry's own at value, so the expected id is rebuilt from what
  // was written.
  std::string at = std::to_string(entry["at"].get<std::int64_t>());
  EXPECT_EQ(first, "j_" + at + "_1");
  // Compared byte for byte: the caller's fields merged with at, event, id and module, keys in byte
  // order, no spaces.
  EXPECT_EQ(line, R"({"at":)" + at + R"(,"client":"kiv","event":"term_kill","force":false,"id":")" +
                      first + R"(","module":"harness/demon","term":"t_abcdefgh"})");
}

TEST(Journal, AFailedWriteIsLoggedAndStillGivesAnId) {
  platform::ScratchDir scratch;
  const fs::path dir = scratch.path;
  fs::create_directory(dir / "journal.jsonl");  // cannot be opened as a file
  std::vector<nlohmann::json> logged;
  log::ScopedLogSink sink(
      [&](std::string_view line) { logged.push_back(nlohmann::json::parse(line)); });
  // The path is a directory, so opening it fails, yet append still counts and returns an id; the
  // failure goes to the sink as one error line that names that id.
  Journal journal(scratch / "journal.jsonl");
  std::string id = journal.append("effect", {{"client", "kiv"}});
  EXPECT_TRUE(id.ends_with("_1")) << id;
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0]["event"], "journal_write_failed");
  EXPECT_EQ(logged[0]["level"], "error");
  EXPECT_EQ(logged[0]["entry"], id);
  EXPECT_FALSE(logged[0]["error"].get<std::string>().empty());
}

TEST(Journal, ARemovedFileIsCreatedAgainAndTheCounterGoesOn) {
  platform::ScratchDir scratch;
  const fs::path dir = scratch.path;
  Journal journal(scratch / "journal.jsonl");
  journal.append("shutdown", {});
  // The next append opens the path again and creates the file, while the counter in memory goes
  // on, so the new file's only line carries _2.
  fs::remove(dir / "journal.jsonl");
  std::string id = journal.append("shutdown", {});
  auto lines = read_lines(dir / "journal.jsonl");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]["id"], id);
  EXPECT_TRUE(id.ends_with("_2"));
}

TEST(Journal, ClientTextsAndListsAreCutToWhatAnEntryRecords) {
  // A START used to journal its whole argv: 1 MB per call.
  struct Case {
    std::string label;
    nlohmann::json fields;
    nlohmann::json recorded;  // the "value" member as written
  };
  const std::string at_limit(kRecordedTextBytes, 'a');
  std::string cut_mid_character(kRecordedTextBytes - 1, 'b');
  cut_mid_character += "\xc3\xa9";  // é straddles the limit: it goes whole
  nlohmann::json many = nlohmann::json::array();
  nlohmann::json kept = nlohmann::json::array();
  // Builds kRecordedListItems + 3 items; only the first kRecordedListItems are kept, and a last
  // text counts the 3 that were dropped.
  for (std::size_t i = 0; i < kRecordedListItems + 3; ++i) {
    many.push_back(std::to_string(i));
    if (i < kRecordedListItems) kept.push_back(std::to_string(i));
  }
  kept.push_back("… and 3 more");
  const Case kCases[] = {
      {"a text at the limit", {{"value", at_limit}}, at_limit},
      {"a longer text", {{"value", at_limit + "zzz"}}, at_limit + "…"},
      {"a character across the limit",
       {{"value", cut_mid_character}},
       std::string(kRecordedTextBytes - 1, 'b') + "…"},
      {"a long list", {{"value", many}}, kept},
      {"long texts in a list",
       {{"value", nlohmann::json::array({at_limit + "z"})}},
       nlohmann::json::array({at_limit + "…"})},
      {"numbers and flags", {{"value", 12}}, 12},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    // Called directly with id j_1_1 and at 1, so nothing is written to disk and only the recorded
    // value is compared.
    auto entry = nlohmann::json::parse(journal_entry_text("j_1_1", 1, "process_start", c.fields));
    EXPECT_EQ(entry["value"], c.recorded);
  }
}

}  // namespace
}  // namespace kiv::daemon
