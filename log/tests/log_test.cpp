/*
 * Checks the exact shape of log lines through a table of cases stamped at 7 ms. Also checks that
 * Log hands whole lines to a ScopedLogSink or to its own sink, or drops them.
 */
#include "log/src/log.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "log/src/log_line.hpp"

namespace kiv::log {
namespace {

TEST(LogLine, ShapesEveryModulesLineTheSameWay) {
  struct Case {
    const char* what;
    std::string_view module;
    nlohmann::json fields;
    std::string_view line;
  };
  // Keys compare by bytes, so "Z" (0x5A) comes before "at" (0x61), and "grants" lands between
  // "event" and "kind".
  const Case cases[] = {
      {"keys in byte order, whatever order they came in",
       "harness/demon",
       {{"event", "hello"}, {"kind", "CLIENT_KIND_CLI"}, {"grants", 2}, {"client", "kiv"}},
       R"({"at":7,"client":"kiv","event":"hello","grants":2,"kind":"CLIENT_KIND_CLI",)"
       R"("level":"info","module":"harness/demon"})"},
      {"capital letters sort before small ones",
       "harness/relay",
       {{"msg", "m"}, {"Z", 1}},
       R"({"Z":1,"at":7,"level":"info","module":"harness/relay","msg":"m"})"},
      {"a field replaces a standard member",
       "harness/pty",
       {{"level", "x"}, {"module", "other"}, {"at", "then"}},
       R"({"at":"then","level":"x","module":"other"})"},
      {"fields that are not an object add nothing", "harness/pty", nlohmann::json::array({1, 2}),
       R"({"at":7,"level":"info","module":"harness/pty"})"},
      {"quotes, backslashes and control bytes are escaped",
       "m",
       {{"error", "a\"b\\c\nd\x01"}},
       R"({"at":7,"error":"a\"b\\c\nd\u0001","level":"info","module":"m"})"},
      {"ill-formed UTF-8 is replaced, not thrown",
       "m",
       {{"error", std::string("a\xff")}},
       "{\"at\":7,\"error\":\"a\xEF\xBF\xBD\",\"level\":\"info\",\"module\":\"m\"}"},
  };
  // Every case uses level "info" and time 7, so only the module and the fields vary.
  for (const auto& c : cases) {
    EXPECT_EQ(log_line(7, "info", c.module, c.fields), c.line) << c.what;
  }
}

TEST(Log, WritesOneWholeLineUnderItsModuleToTheScopedSink) {
  std::vector<std::string> lines;
  {
    ScopedLogSink sink([&](std::string_view line) { lines.emplace_back(line); });
    Log("harness/pty")("warn", {{"event", "input_failed"}, {"term", "t_abcdefgh"}});
  }
  // This line goes out after the guard has ended, so a size of 1 below shows the previous sink was
  // restored.
  Log("harness/pty")("info", {{"event", "after the guard"}});  // back to standard error
  ASSERT_EQ(lines.size(), 1u);
  ASSERT_EQ(lines[0].back(), '\n');
  const auto parsed = nlohmann::json::parse(lines[0]);
  EXPECT_EQ(parsed["module"], "harness/pty");
  EXPECT_EQ(parsed["level"], "warn");
  EXPECT_EQ(parsed["event"], "input_failed");
  EXPECT_TRUE(parsed["at"].is_number_integer());
  EXPECT_GT(parsed["at"].get<std::int64_t>(), 0);
}

// The guard is live for the whole test, yet none of these Logs goes through process_sink. The own
// sink gets one line, and the default and empty-sink Logs return before formatting.
TEST(Log, AnOwnSinkGetsTheLinesAndAnEmptyOneDropsThem) {
  std::vector<std::string> scoped;
  std::vector<std::string> own;
  ScopedLogSink sink([&](std::string_view line) { scoped.emplace_back(line); });
  Log("harness/relay", [&](std::string_view line) { own.emplace_back(line); })("info",
                                                                               {{"msg", "m"}});
  Log()("error", {{"event", "dropped"}});
  Log("harness/relay", LogSink{})("error", {{"event", "dropped"}});
  EXPECT_EQ(own.size(), 1u);
  // The scoped sink stays empty because a Log given its own sink never consults the process's
  // sink.
  EXPECT_TRUE(scoped.empty());
}

}  // namespace
}  // namespace kiv::log
