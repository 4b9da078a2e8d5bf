/*
 * Checks log_line_text, which renders one log line as compact JSON with sorted keys and a final
 * line feed, merging at, level and module with the caller's fields, and log_event, which sends
 * such a line to the current sink. The cases cover a field that replaces a standard member, fields
 * that are not an object, invalid UTF-8 and an overlong client name.
 */
#include "daemon/src/log_line.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "log/src/log.hpp"

namespace kiv::daemon {
namespace {

TEST(LogLine, SortsKeysAndEndsWithOneLineFeed) {
  nlohmann::json fields = {
      {"event", "hello"}, {"kind", "CLIENT_KIND_CLI"}, {"grants", 2}, {"client", "kiv"}};
  EXPECT_EQ(log_line_text(1700000000123, "info", fields),
            R"({"at":1700000000123,"client":"kiv","event":"hello","grants":2,)"
            R"("kind":"CLIENT_KIND_CLI","level":"info","module":"harness/demon"})"
            "\n");
}

TEST(LogLine, FieldsReplaceStandardMembersAndNonObjectsAddNothing) {
  // A field named module overrides the default harness/demon.
  EXPECT_EQ(log_line_text(5, "warn", {{"event", "x"}, {"module", "harness/relay"}}),
            R"({"at":5,"event":"x","level":"warn","module":"harness/relay"})"
            "\n");
  // An array is not an object, so only at, level and module are written.
  EXPECT_EQ(log_line_text(5, "error", nlohmann::json::array({1, 2})),
            R"({"at":5,"level":"error","module":"harness/demon"})"
            "\n");
}

TEST(LogLine, InvalidUtf8IsReplacedNotThrown) {
  std::string line = log_line_text(1, "info", {{"event", "x"}, {"error", std::string("a\xff")}});
  // The bad byte after the a is replaced rather than making the dump throw.
  EXPECT_NE(line.find("a\xEF\xBF\xBD"), std::string::npos) << line;
}

TEST(LogLine, AClientsLongNameIsCut) {
  // A hello with a 1 MB client name wrote 1 MB to the log, as often as a client liked.
  std::string line = log_line_text(
      1, "warn", {{"event", "hello_refused"}, {"client", std::string(1'000'000, 'n')}});
  auto parsed = nlohmann::json::parse(line);
  // The client name is cut to 1024 bytes and an ellipsis marks the cut.
  EXPECT_EQ(parsed["client"], std::string(1024, 'n') + "…");
}

TEST(LogEvent, GoesToTheScopedSinkAsOneLine) {
  std::vector<std::string> lines;
  {
    log::ScopedLogSink sink([&](std::string_view line) { lines.emplace_back(line); });
    log_event("info", {{"event", "started"}, {"pid", 42}});
  }
  ASSERT_EQ(lines.size(), 1u);
  auto parsed = nlohmann::json::parse(lines[0]);
  EXPECT_EQ(parsed["event"], "started");
  EXPECT_EQ(parsed["pid"], 42);
  EXPECT_EQ(parsed["level"], "info");
  // log_event takes at from the clock itself, so only its type can be checked.
  EXPECT_TRUE(parsed["at"].is_number_integer());
  EXPECT_EQ(lines[0].back(), '\n');
}

}  // namespace
}  // namespace kiv::daemon
