// The record of the programs a daemon runs, and what the daemon after a dead one ends by it.

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "daemon/src/child_record.hpp"
#include "platform/src/files.hpp"
#include "platform/src/process_identity.hpp"
#include "platform/src/spawn.hpp"
#include "platform/tests/scratch_dir.hpp"
#include "supervisor/tests/test_child_program.hpp"

namespace kiv::daemon {
namespace {

platform::Child start_sleeper() {
  platform::SpawnOptions options;
  options.argv = {supervisor::test_child_program(), "sleep", "forever"};
  auto child = platform::spawn(options);
  if (!child) throw std::runtime_error(child.error().text());
  return std::move(*child);
}

bool still_runs(platform::Child& child) {
  auto status = child.try_wait();
  return status.has_value() && !status->has_value();
}

TEST(ChildRecord, TheNextDaemonEndsTheRunsItNamesAndNoOtherProcess) {
  platform::ScratchDir dir;
  const std::string path = dir / "supervised.json";
  platform::Child agent = start_sleeper();
  platform::Child shell = start_sleeper();
  platform::Child killed_term = start_sleeper();
  platform::Child reused = start_sleeper();
  platform::Child older_agent = start_sleeper();
  {
    ChildRecord record(path);
    record.note(ChildKind::kProcess, "agent", agent.pid());
    // A terminal id may equal a process name: the kind keeps them apart.
    record.note(ChildKind::kTerminal, "agent", shell.pid());
    record.note(ChildKind::kTerminal, "t_killed", killed_term.pid());
    record.note(ChildKind::kTerminal, "t_killed", std::nullopt);
  }
  // An entry whose pid another run holds now: the recorded start time is not its own.
  auto text = nlohmann::json::parse(platform::read_regular_file(path).value_or(""), nullptr, false);
  ASSERT_TRUE(text.is_object()) << text;
  ASSERT_EQ(text["children"].size(), 2u) << text;
  auto reused_run = platform::identify_process(reused.pid());
  ASSERT_TRUE(reused_run.has_value());
  text["children"].push_back({{"kind", "terminal"},
                              {"name", "t_old"},
                              {"pid", reused.pid()},
                              {"start", reused_run->start_time + 1}});
  // Entries that are not one are passed over.
  text["children"].push_back({{"kind", "socket"},
                              {"name", "x"},
                              {"pid", reused.pid()},
                              {"start", reused_run->start_time}});
  text["children"].push_back({{"name", "no pid"}});
  // The record of a daemon from before terminals were recorded names no kind: a process.
  const auto older_run = platform::identify_process(older_agent.pid());
  ASSERT_TRUE(older_run.has_value());
  text["children"].push_back(
      {{"name", "older agent"}, {"pid", older_agent.pid()}, {"start", older_run->start_time}});
  ASSERT_TRUE(platform::write_file_atomic(path, text.dump()));

  const auto agent_run = platform::identify_process(agent.pid());
  const auto shell_run = platform::identify_process(shell.pid());
  ASSERT_TRUE(agent_run && shell_run);

  const std::vector<Leftover> ended = end_recorded_children(path);
  EXPECT_EQ(ended, (std::vector<Leftover>{{ChildKind::kProcess, "agent", *agent_run},
                                          {ChildKind::kTerminal, "agent", *shell_run},
                                          {ChildKind::kProcess, "older agent", *older_run}}));
  for (platform::Child* gone : {&agent, &shell, &older_agent}) {
    auto status = gone->wait();
    ASSERT_TRUE(status.has_value());
  }
  EXPECT_TRUE(still_runs(killed_term)) << "a forgotten program is not ended";
  EXPECT_TRUE(still_runs(reused)) << "a reused pid is left alone";
  EXPECT_FALSE(platform::read_regular_file(path).has_value()) << "the record is spent";
  EXPECT_TRUE(end_recorded_children(path).empty()) << "no record, nothing to end";
  killed_term.kill_and_reap();
  reused.kill_and_reap();
}

}  // namespace
}  // namespace kiv::daemon
