// How the relay's spawned tasks report their end.
#include "relay/src/relay_services.hpp"

#include <gtest/gtest.h>

#include <exception>
#include <stdexcept>
#include <vector>

namespace kiv::relay {
namespace {

using nlohmann::json;

/// Records the log lines it is given; offers no handler and runs jobs at once.
struct RecordingServices : RelayServices {
  std::vector<json> lines;
  std::shared_ptr<RelayHandler> no_handler;
  // Merges level and message into a copy of the fields, so each recorded line compares as one JSON
  // object.
  void log(std::string_view level, std::string_view message, const json& fields) override {
    json line = fields;
    line["level"] = level;
    line["msg"] = message;
    lines.push_back(std::move(line));
  }
  void mark_connected(const std::string&) override {}
  // Returns a reference, so the empty pointer must live as a member.
  const std::shared_ptr<RelayHandler>& handler() override { return no_handler; }
  void run_on_worker(std::function<void()> job) override { job(); }
};

// A null exception_ptr means the task returned, and nothing is logged. A std::exception logs its
// what() text and anything else logs "unknown exception", each once and under the task's name.
TEST(TaskEndLogger, LogsATaskThatThrowsOnceAndOneThatReturnsNotAtAll) {
  struct Case {
    const char* name;
    std::exception_ptr end;
    std::vector<json> lines;
  };
  const Case cases[] = {
      {"returned", nullptr, {}},
      {"threw a standard exception",
       std::make_exception_ptr(std::runtime_error("out of memory")),
       {json{{"level", "error"},
             {"msg", "the hub link stopped"},
             {"error", "out of memory"},
             {"task", "writer"}}}},
      {"threw something else",
       std::make_exception_ptr(42),
       {json{{"level", "error"},
             {"msg", "the hub link stopped"},
             {"error", "unknown exception"},
             {"task", "writer"}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh recorder per case keeps lines from carrying over.
    RecordingServices relay;
    TaskEndLogger(relay, "writer")(c.end);
    EXPECT_EQ(relay.lines, c.lines);
  }
}

}  // namespace
}  // namespace kiv::relay
