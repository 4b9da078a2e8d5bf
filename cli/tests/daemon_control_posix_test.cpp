// `kiv daemon start/stop/status/run` end to end, each test on its own home and endpoint.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <regex>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include "cli/src/daemon_link.hpp"
#include "cli/tests/kiv_process.hpp"
#include "platform/src/process_info.hpp"
#include "platform/src/shutdown_signals.hpp"
#include "platform/tests/env_override.hpp"
#include "platform/tests/eventually.hpp"

namespace kiv::cli {
namespace {

// Each test gets its own sandbox and home. The destructor stops whatever daemon the test left, and
// it runs even when an assertion ended the test early.
class DaemonControl : public ::testing::Test {
 protected:
  ~DaemonControl() override { box.kiv({"--home", home, "daemon", "stop"}); }

  // Puts --home first so every call reaches this fixture's home. Reassigning `home`, as a test
  // below does, redirects all later calls.
  ProcessRun kiv(std::vector<std::string> words) {
    words.insert(words.begin(), {"--home", home});
    return box.kiv(words);
  }

  // The daemon's pid as its status reports it.
  std::string daemon_pid() {
    const ProcessRun run = kiv({"--json", "daemon", "status"});
    // Throws when the output is not JSON, and gives an empty string when the document has no pid.
    return nlohmann::json::parse(run.out).value("pid", "");
  }

  // Opens `count` terminals running `sleep` through the daemon client, as `term new` would.
  void open_terminals(int count) {
    // The endpoint lives under the sandbox's TMPDIR, which the client reads from our own.
    platform::EnvOverride tmpdir;
    // The override holds only for this scope, so the rest of the test sees the process's own
    // TMPDIR again.
    tmpdir.set("TMPDIR", box.dir.path + "/tmp");
    auto client = connect_daemon(ipc::HomeDir{home, true});
    ASSERT_TRUE(client) << client.error().message;
    for (int i = 0; i < count; ++i) {
      // Each request reuses the session from the connection's hello and asks for an 80 x 24
      // terminal running `sleep 30`.
      auto answer = client->call(proto::TermCreateRequest{.session_id = client->hello().session_id,
                                                          .argv = {"sleep", "30"},
                                                          .size = proto::TermSize{80, 24}});
      // An ASSERT in a void helper returns from the helper only, so the calling test goes on.
      ASSERT_TRUE(answer) << answer.error().text();
    }
  }

  KivSandbox box;
  std::string home = box.home();
};

TEST_F(DaemonControl, WithoutADaemon) {
  struct Case {
    std::vector<std::string> words;
    int status;
    std::string out;
  };
  // With no daemon, status fails with 3 while stop succeeds with 0 and says the daemon is not
  // running. version still prints the client's own line and a null daemon.
  const Case cases[] = {
      {{"daemon", "status"}, 3, "! the daemon is not running\n→ start it: kiv daemon start\n"},
      {{"--json", "daemon", "status"}, 3, "{\n  \"running\": false\n}\n"},
      {{"daemon", "stop"}, 0, "✓ the daemon is not running\n"},
      {{"daemon", "stop", "--json"}, 0, "{\n  \"running\": false,\n  \"stopped\": false\n}\n"},
      {{"version"}, 0, "kiv 0.1.0 x86_64-unknown-linux-gnu\ndaemon not running\n"},
      {{"version", "--json"},
       0,
       "{\n  \"daemon\": null,\n  \"protocol\": 1,\n  \"target\": \"x86_64-unknown-linux-gnu\",\n"
       "  \"version\": \"0.1.0\"\n}\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words.back());
    const ProcessRun run = kiv(c.words);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, c.out);
    // No case writes to stderr, not even the failing status.
    EXPECT_EQ(run.err, "");
  }
  // Checked after all cases: none of these commands may create the home directory.
  EXPECT_FALSE(std::filesystem::exists(home)) << "nothing may create the home just to look";
}

// Regression: with no token file the terminal commands said "cannot read the daemon token"
// and exited with 4, where `daemon status` says the daemon is not running.
TEST_F(DaemonControl, TermCommandsWithoutADaemonSayItIsNotRunning) {
  const std::vector<std::vector<std::string>> commands = {
      {"term", "list"}, {"term", "attach"}, {"term", "attach", "t_x"}, {"term", "kill", "t_x"}};
  // The same commands run on a home that never had a daemon and on one whose daemon was started
  // and stopped, so files left by a stop must not change the answer.
  for (const bool stopped : {false, true}) {
    if (stopped) {
      ASSERT_EQ(kiv({"daemon", "start"}).status, 0);
      ASSERT_EQ(kiv({"daemon", "stop"}).status, 0);
    }
    for (const auto& words : commands) {
      for (const bool json : {false, true}) {
        SCOPED_TRACE(fmt::format("{} {}{}", stopped ? "after a stop:" : "fresh home:",
                                 fmt::join(words, " "), json ? " --json" : ""));
        std::vector<std::string> all = words;
        if (json) all.insert(all.begin(), "--json");
        const ProcessRun run = kiv(all);
        // Every command, with or without a terminal id, fails with the status of an unavailable
        // daemon, and the message names the endpoint path in parentheses.
        EXPECT_EQ(run.status, 3);
        if (json) {
          const auto error = nlohmann::json::parse(run.out)["error"];
          EXPECT_EQ(error["code"], "unavailable");
          EXPECT_TRUE(
              error["message"].get<std::string>().starts_with("the daemon is not running (/"))
              << error;
          EXPECT_EQ(error["hint"], "start it with `kiv daemon start`");
          EXPECT_EQ(run.err, "");
        } else {
          // Plain mode writes the error and its hint to stderr and nothing to stdout; JSON mode
          // does the reverse.
          EXPECT_TRUE(run.err.starts_with("error: the daemon is not running (/")) << run.err;
          EXPECT_TRUE(run.err.ends_with(")\n  hint: start it with `kiv daemon start`\n"))
              << run.err;
          EXPECT_EQ(run.out, "");
        }
      }
    }
  }
}

// Regression: "/h" and "/h/" gave two endpoints, and a second daemon over the same files that
// left the first one unreachable. One directory is one daemon, however it is written.
TEST_F(DaemonControl, OneDirectoryIsOneDaemonHoweverItIsWritten) {
  ASSERT_EQ(kiv({"daemon", "start"}).status, 0);
  const auto first = nlohmann::json::parse(kiv({"--json", "daemon", "status"}).out);
  const std::string endpoint = first.value("endpoint", "");
  const std::string token = platform::read_file(home + "/daemon.token").value_or("");
  // The first daemon's endpoint and token are what every spelling is compared with.
  ASSERT_FALSE(endpoint.empty());
  const std::string link = box.dir / "link";
  std::filesystem::create_directory_symlink(home, link);

  // A trailing slash, a trailing /., a detour through a sibling that need not exist, and a symlink
  // all name the same directory.
  const std::vector<std::string> spellings = {home, home + "/", home + "/.", box.dir / "x/../home",
                                              link};
  for (const auto& spelling : spellings) {
    SCOPED_TRACE(spelling);
    // The symlink is left out of the status check because it gives another endpoint, as the end of
    // the test shows.
    if (spelling != link) {
      const auto status = nlohmann::json::parse(
          box.kiv({"--home", spelling, "--json", "daemon", "status"}).out, nullptr, false);
      EXPECT_EQ(status.value("endpoint", ""), endpoint);
      EXPECT_EQ(status.value("pid", ""), first.value("pid", "")) << "the same daemon";
    }
    // Bounded: a second daemon that did start would otherwise serve for ever.
    const ProcessRun second =
        box.run({"/usr/bin/timeout", "60", kiv_program(), "--home", spelling, "daemon", "run"});
    EXPECT_EQ(second.status, 1);
    // Even through the symlink, the refusal names the first daemon's endpoint.
    EXPECT_TRUE(second.err.starts_with("error: the daemon already runs at " + endpoint + "\n"))
        << second.err;
  }
  // Through the symlink the endpoint is another one: the refused daemon made nothing there,
  // and the first daemon's token is untouched.
  platform::EnvOverride tmpdir;
  // Uses the same TMPDIR as the sandboxed runs, so daemon_endpoint computes the path they would
  // use.
  tmpdir.set("TMPDIR", box.dir.path + "/tmp");
  const std::string link_endpoint = ipc::daemon_endpoint(ipc::explicit_home(link));
  EXPECT_NE(link_endpoint, endpoint);
  EXPECT_FALSE(std::filesystem::exists(link_endpoint));
  EXPECT_FALSE(std::filesystem::exists(link_endpoint + ".lock"));
  // The refused runs left the token exactly as it was.
  EXPECT_EQ(platform::read_file(home + "/daemon.token").value_or(""), token);
  EXPECT_EQ(nlohmann::json::parse(kiv({"--json", "daemon", "status"}).out).value("pid", ""),
            first.value("pid", ""));
}

TEST_F(DaemonControl, StartStatusStop) {
  const ProcessRun started = kiv({"daemon", "start"});
  ASSERT_EQ(started.status, 0) << started.err;
  std::smatch pid;
  // The pid captured here is compared with every later report of the daemon.
  ASSERT_TRUE(std::regex_search(started.out, pid,
                                std::regex("✓ daemon 0\\.1\\.0 started \\(pid (\\d+)\\)\n")))
      << started.out;
  EXPECT_TRUE(started.out.ends_with("→ open a terminal that outlives this window: kiv term new\n"));

  const ProcessRun again = kiv({"daemon", "start"});
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(again.out, "✓ daemon 0.1.0 already running (pid " + pid[1].str() +
                           ")\n→ open a terminal that outlives this window: kiv term new\n");

  // In JSON, a second start reports started as false and gives the running daemon's status, which
  // has no running field of its own.
  const auto start_doc = nlohmann::json::parse(kiv({"--json", "daemon", "start"}).out);
  EXPECT_EQ(start_doc["started"], false);
  EXPECT_EQ(start_doc["status"]["pid"], pid[1].str());
  EXPECT_FALSE(start_doc["status"].contains("running"));

  const ProcessRun status = kiv({"daemon", "status"});
  EXPECT_EQ(status.status, 0);
  EXPECT_TRUE(status.out.starts_with("✓ daemon 0.1.0 running for ")) << status.out;
  // Plain status is checked line by line, since its first line carries a running time that
  // changes.
  EXPECT_NE(status.out.find("\n  pid        " + pid[1].str() + "\n"), std::string::npos)
      << status.out;
  EXPECT_NE(status.out.find("\n  platform   linux x86_64\n"), std::string::npos) << status.out;
  EXPECT_NE(status.out.find("\n  relay      not paired (kiv node pair)\n"), std::string::npos)
      << status.out;
  EXPECT_NE(status.out.find("\n  terminals  0\n"), std::string::npos) << status.out;
  EXPECT_TRUE(status.out.ends_with("\n  log        " + home + "/logs/daemon.log\n")) << status.out;

  const auto status_doc = nlohmann::json::parse(kiv({"--json", "daemon", "status"}).out);
  EXPECT_EQ(status_doc["running"], true);
  EXPECT_EQ(status_doc["daemonVersion"], "0.1.0");
  EXPECT_EQ(status_doc["os"], "linux");
  EXPECT_EQ(status_doc["relay"]["state"], "RELAY_STATE_UNPAIRED");

  EXPECT_EQ(kiv({"version"}).out, "kiv 0.1.0 x86_64-unknown-linux-gnu\ndaemon 0.1.0\n");

  const ProcessRun stopped = kiv({"daemon", "stop"});
  EXPECT_EQ(stopped.status, 0);
  EXPECT_EQ(stopped.out, "✓ daemon stopped\n");
  EXPECT_EQ(kiv({"daemon", "status"}).status, 3);
  // The process itself is gone (its parent exited, so init reaps it).
  const platform::ProcessId daemon_pid = std::stoll(pid[1].str());
  // Polled, since the process may linger briefly after stop returns.
  EXPECT_TRUE(platform::eventually([&] { return !platform::process_exists(daemon_pid); }));
}

TEST_F(DaemonControl, StopCountsTheTerminalsItClosed) {
  struct Case {
    int terminals;
    std::string plain;
    int json_count;
  };
  const Case cases[] = {{1, "✓ daemon stopped, 1 terminal closed\n", 1},
                        {3, "✓ daemon stopped, 3 terminals closed\n", 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.terminals);
    // Each case runs twice, plain and JSON, with a fresh start and stop each time. The plain line
    // says terminal or terminals according to the count.
    for (bool json : {false, true}) {
      const ProcessRun started = kiv({"daemon", "start"});
      ASSERT_EQ(started.status, 0)
          << started.err << platform::read_file(home + "/logs/daemon.log").value_or("");
      open_terminals(c.terminals);
      const ProcessRun stopped = json ? kiv({"--json", "daemon", "stop"}) : kiv({"daemon", "stop"});
      EXPECT_EQ(stopped.status, 0) << stopped.err;
      if (json) {
        EXPECT_EQ(stopped.out, "{\n  \"stopped\": true,\n  \"termsClosed\": " +
                                   std::to_string(c.json_count) + "\n}\n");
      } else {
        EXPECT_EQ(stopped.out, c.plain);
      }
    }
  }
}

TEST_F(DaemonControl, ADaemonThatDiesAtStartIsReportedWithItsLog) {
  // A TMPDIR that is a file: no endpoint directory can be made, so the daemon gives up.
  const std::string not_a_dir = box.dir / "file";
  ASSERT_TRUE(platform::write_file_atomic(not_a_dir, "x"));
  const ProcessRun run = box.kiv({"--home", home, "daemon", "start"}, {"TMPDIR=" + not_a_dir});
  EXPECT_EQ(run.status, 1);
  // The start fails with 1 and gives the daemon's exit code and the path of its log, and the log
  // itself holds an error line.
  EXPECT_EQ(run.err, "error: the daemon exited at start (exit code: 1)\n  hint: its log: " + home +
                         "/logs/daemon.log\n");
  EXPECT_NE(platform::read_file(home + "/logs/daemon.log").value_or("").find("error"),
            std::string::npos);
}

TEST_F(DaemonControl, ARelativeHomeIsTheSameHomeFromAnyDirectory) {
  // Starts the daemon from the sandbox directory with a relative home. Afterwards no working
  // directory is set, and the absolute path must reach the same daemon and its token.
  box.cwd = box.dir.path;
  ASSERT_EQ(box.kiv({"--home", "rel-home", "daemon", "start"}).status, 0);
  box.cwd.clear();
  home = box.dir / "rel-home";
  EXPECT_EQ(kiv({"daemon", "status"}).status, 0);
  EXPECT_TRUE(std::filesystem::exists(home + "/daemon.token"));
}

TEST_F(DaemonControl, DaemonRunRefusalsAndAnotherDaemon) {
  // A malformed grant is refused with status 2 before anything is written, so no token appears.
  const ProcessRun bad_grant = kiv({"daemon", "run", "--grant", "nope"});
  EXPECT_EQ(bad_grant.status, 2);
  EXPECT_EQ(bad_grant.err, "error: grant «nope» is not port@N=scope\n");
  EXPECT_FALSE(std::filesystem::exists(home + "/daemon.token"));

  ASSERT_EQ(kiv({"daemon", "start"}).status, 0);
  // Both a second `daemon run` and a foreground start are refused with 1 while the first daemon is
  // up.
  for (std::vector<std::string> words :
       {std::vector<std::string>{"daemon", "run"}, {"daemon", "start", "--foreground"}}) {
    const ProcessRun second = kiv(words);
    EXPECT_EQ(second.status, 1);
    EXPECT_TRUE(second.err.starts_with("error: the daemon already runs at ")) << second.err;
    EXPECT_TRUE(second.err.ends_with(
        "\n  hint: `kiv daemon status` shows it, `kiv daemon stop` stops it\n"));
  }
  EXPECT_EQ(kiv({"daemon", "status"}).status, 0) << "the first daemon keeps running";
}

// Regression: a daemon.token made a FIFO kept every command waiting for a writer for ever, and
// one linked to /dev/zero was read until memory ran out.
TEST_F(DaemonControl, ATokenThatIsNotAFileIsReportedAtOnce) {
  ASSERT_EQ(kiv({"daemon", "start"}).status, 0);
  const platform::ProcessId pid = std::stoll(daemon_pid());
  const std::string token = home + "/daemon.token";
  struct Case {
    std::string name;
    std::function<bool()> make;
    std::string reason;
  };
  // Each case puts something that is not a plain file where the token lives: a FIFO, which blocks
  // a reader, or a symlink to /dev/zero, which never ends.
  const Case cases[] = {
      {"fifo", [&] { return ::mkfifo(token.c_str(), 0600) == 0; }, "not a regular file"},
      {"link to /dev/zero",
       [&] {
         std::error_code error;
         std::filesystem::create_symlink("/dev/zero", token, error);
         return !error;
       },
       "a symbolic link"},
  };
  const std::vector<std::vector<std::string>> commands = {{"daemon", "status"},
                                                          {"term", "list"},
                                                          {"dashboard", "--once"},
                                                          {"daemon", "start"},
                                                          {"daemon", "stop"}};
  for (const Case& c : cases) {
    // The previous case's token is removed first, so each case starts from an absent file.
    std::filesystem::remove(token);
    ASSERT_TRUE(c.make()) << c.name;
    for (const auto& words : commands) {
      SCOPED_TRACE(c.name + ": " + fmt::format("{}", fmt::join(words, " ")));
      // Bounded: before the mend these never returned.
      std::vector<std::string> argv = {"--home", home};
      argv.insert(argv.end(), words.begin(), words.end());
      const ProcessRun run = box.kiv_within(std::chrono::seconds(20), argv);
      // Every command fails with 4 and names the reason, daemon start and stop included.
      EXPECT_EQ(run.status, 4);
      EXPECT_EQ(
          run.err,
          "error: cannot read the daemon token " + token + ": " + c.reason +
              "\n  hint: start the daemon once with `kiv daemon start`: it writes the token\n");
    }
  }
  // After all commands, the daemon that was started before the token was replaced must still be
  // alive.
  EXPECT_TRUE(platform::process_exists(pid)) << "no command stopped or replaced the daemon";

  // With no daemon listening, `daemon start` starts one, which replaces the file.
  ASSERT_TRUE(platform::send_stop_signal(pid, platform::StopSignal::kTerminate));
  // The daemon was signalled directly because `daemon stop` fails on such a token. The loop waits
  // up to 10 seconds, checking every 20 ms.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (platform::process_exists(pid) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::filesystem::remove(token);
  ASSERT_EQ(::mkfifo(token.c_str(), 0600), 0);
  const ProcessRun started = kiv({"daemon", "start"});
  EXPECT_EQ(started.status, 0) << started.err;
  // symlink_status does not follow links, so only a real regular file passes.
  EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(token)));
  EXPECT_EQ(kiv({"daemon", "status"}).status, 0);
}

}  // namespace
}  // namespace kiv::cli
