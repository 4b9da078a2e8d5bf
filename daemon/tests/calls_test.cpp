// The daemon's calls as a client sees them, with their journal entries.

#include <gtest/gtest.h>

#include <fstream>

#include "daemon/src/calls.hpp"
#include "daemon/src/outgoing.hpp"
#include "daemon/tests/daemon_fixture.hpp"
#include "proto/src/enums.hpp"

namespace kiv::daemon::testing {
namespace {

class CallsTest : public DaemonCallTest {
 protected:
  // Reads journal.jsonl in the test home and parses each line as one JSON entry, in file order. A
  // missing file gives an empty vector, because getline fails at once on a stream that did not
  // open. A malformed line makes parse throw, which fails the test.
  std::vector<nlohmann::json> journal() {
    std::ifstream in(home.file("journal.jsonl"));
    std::vector<nlohmann::json> entries;
    for (std::string line; std::getline(in, line);) entries.push_back(nlohmann::json::parse(line));
    return entries;
  }

  // Builds a SuperviseRequest whose ProcessSpec carries only a name and argv. argv defaults to
  // empty, which is how the START cases below reach the "no argv" refusal.
  proto::SuperviseRequest supervise(proto::SuperviseAction action, std::string name,
                                    std::vector<std::string> argv = {}) {
    proto::ProcessSpec spec;
    spec.name = std::move(name);
    spec.argv = std::move(argv);
    return proto::SuperviseRequest{s, action, spec};
  }
};

// Refusals come first: no action, then unknown names. A full start, status, list and stop round
// follows, and the test ends by checking that only the start reached the journal.
TEST_F(CallsTest, SuperviseAnswersEachAction) {
  using A = proto::SuperviseAction;
  // An action of kUnspecified is refused by "harness/demon". Unknown names below are refused by
  // "harness/supervisor".
  EXPECT_EQ(call_error(proto::SuperviseRequest{s, A::kUnspecified, {}}),
            (proto::WireError{"invalid_argument", "no action", "harness/demon", ""}));
  EXPECT_EQ(call_error(supervise(A::kStatus, "ghost")),
            (proto::WireError{"not_found", "no process ghost", "harness/supervisor", ""}));
  // Only the code and module are checked for restart, so its message may differ from the status
  // refusal.
  auto restart = call_error(supervise(A::kRestart, "ghost"));
  EXPECT_EQ(restart.code, "not_found");
  EXPECT_EQ(restart.module, "harness/supervisor");

  // The child sleeps forever, so it is still running when status, list and stop are called.
  auto started = call_ok<proto::SuperviseResponse>(
      supervise(A::kStart, "sleeper", {test_child_program(), "sleep", "forever"}));
  ASSERT_TRUE(started.status.has_value());
  EXPECT_EQ(started.status->name, "sleeper");
  EXPECT_NE(started.status->pid, 0);
  auto status = call_ok<proto::SuperviseResponse>(supervise(A::kStatus, "sleeper"));
  ASSERT_TRUE(status.status.has_value());
  // An equal pid shows that status reports the child already running and did not start another.
  EXPECT_EQ(status.status->pid, started.status->pid);
  auto listed = call_ok<proto::ListProcessesResponse>(proto::ListProcessesRequest{s});
  ASSERT_EQ(listed.processes.size(), 1u);
  EXPECT_EQ(listed.processes[0].name, "sleeper");
  auto stopped = call_ok<proto::SuperviseResponse>(supervise(A::kStop, "sleeper"));
  ASSERT_TRUE(stopped.status.has_value());
  EXPECT_EQ(stopped.status->state, proto::ProcessState::kStopped);

  // Status, list, stop and the refused calls write nothing. The one entry is the start, with the
  // client name, the process name and the full argv.
  auto entries = journal();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0]["event"], "process_start");
  EXPECT_EQ(entries[0]["client"], "daemon-test");
  EXPECT_EQ(entries[0]["name"], "sleeper");
  EXPECT_EQ(entries[0]["argv"], nlohmann::json({test_child_program(), "sleep", "forever"}));
}

// All cases run against one daemon, so the expected count accumulates. The three malformed starts
// leave it at 0, and the missing program raises it to 1.
TEST_F(CallsTest, AStartIsCheckedBeforeItIsJournaledAndAFailedStartStillIs) {
  // Malformed STARTs used to be journaled whole before the check: 1 MB of argv per call.
  struct Case {
    std::string label;
    std::string name;
    std::vector<std::string> argv;
    std::string code;
    bool journaled;
  };
  // The bad-name case carries a 1,000,000-byte argv element. The count staying at zero shows the
  // name is checked before anything is written.
  const Case kCases[] = {
      {"no spec", "", {}, "invalid_argument", false},
      {"no argv", "worker", {}, "invalid_argument", false},
      {"a bad name", "Bad/Name", {std::string(1'000'000, 'x')}, "invalid_argument", false},
      {"a program that is not there",
       "ghost",
       {"/nonexistent/kiv-worker"},
       "failed_precondition",
       true},
  };
  std::size_t expected_entries = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    // Every case, the empty spec included, is refused by "harness/supervisor" here. The
    // kUnspecified action in the previous test was refused by the daemon layer instead.
    auto refused = call_error(supervise(proto::SuperviseAction::kStart, c.name, c.argv));
    EXPECT_EQ(refused.code, c.code);
    EXPECT_EQ(refused.module, "harness/supervisor");
    if (c.journaled) ++expected_entries;
    // The journal is read again after every call, so a stray entry fails at the case that wrote
    // it.
    auto entries = journal();
    ASSERT_EQ(entries.size(), expected_entries);
    if (c.journaled) {
      EXPECT_EQ(entries.back()["event"], "process_start");
      EXPECT_EQ(entries.back()["name"], c.name);
    }
  }
}

TEST_F(CallsTest, EffectVerdictsFollowPortAndScopeAndAreJournaled) {
  struct Case {
    std::string port;
    std::string scope;
    bool tainted;
    proto::EffectVerdict verdict;
    std::string reason;
  };
  // term.control@1 in "self" needs confirmation, and the reason changes to
  // untrusted_needs_confirmation when the request is tainted. The same port in "other" is denied,
  // and so is net.fetch@1, even in "self".
  const Case kCases[] = {
      {"term.control@1", "self", false, proto::EffectVerdict::kConfirmationRequired,
       "confirmation_required"},
      {"term.control@1", "self", true, proto::EffectVerdict::kConfirmationRequired,
       "untrusted_needs_confirmation"},
      {"term.control@1", "other", false, proto::EffectVerdict::kDenied,
       "port not granted in this scope"},
      {"net.fetch@1", "self", true, proto::EffectVerdict::kDenied,
       "port not granted in this scope"},
  };
  std::vector<std::string> ids;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.port + "=" + c.scope);
    auto response = call_ok<proto::RequestEffectResponse>(
        proto::RequestEffectRequest{s, c.port, c.scope, proto::Struct{}, c.tainted});
    EXPECT_EQ(response.verdict, c.verdict);
    EXPECT_EQ(response.reason, c.reason);
    // No case is allowed outright, so no response carries output.
    EXPECT_FALSE(response.output.has_value());
    // Ids are kept in call order so each can be matched to its journal entry below.
    ids.push_back(response.journal_id);
  }
  auto entries = journal();
  // Each request writes exactly one "effect" entry, denied ones included.
  ASSERT_EQ(entries.size(), std::size(kCases));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(entries[i]["id"], ids[i]);
    // The i-th entry's id ends in "_" followed by i+1: the first ends in "_1" and the fourth in
    // "_4".
    EXPECT_TRUE(ids[i].ends_with("_" + std::to_string(i + 1))) << ids[i];
    EXPECT_EQ(entries[i]["event"], "effect");
    EXPECT_EQ(entries[i]["port"], kCases[i].port);
    EXPECT_EQ(entries[i]["scope"], kCases[i].scope);
    EXPECT_EQ(entries[i]["tainted"], kCases[i].tainted);
    // The verdict is journaled as the enum's name string, not its number.
    EXPECT_EQ(entries[i]["verdict"], std::string(proto::enum_name(kCases[i].verdict)));
  }
}

TEST_F(CallsTest, ListPortsGivesTheSessionsGrants) {
  // The grants a session lists must equal those its hello answer returned.
  auto ports = call_ok<proto::ListPortsResponse>(proto::ListPortsRequest{s});
  EXPECT_EQ(ports.grants, client.hello().grants);
}

TEST_F(CallsTest, TermCreateResolvesSecretsFromTheDaemonsEnvironmentOnly) {
  // The secret gets a value, and the other two names are set to std::nullopt so that neither has
  // one.
  platform::EnvOverride env;
  env.set("KIV_DAEMON_TEST_SECRET", "s3cret");
  env.set("KIV_DAEMON_TEST_MISSING", std::nullopt);
  env.set("KIV_DAEMON_SOCKET", std::nullopt);
  // Each missing name is refused even when it is paired with a present secret, and the message
  // names the missing one.
  for (std::string missing : {"KIV_DAEMON_TEST_MISSING", "KIV_DAEMON_SOCKET"}) {
    SCOPED_TRACE(missing);
    // The fields are session, argv, cwd, size, title and secret names; the second request below
    // fills cwd and title in the same positions.
    proto::TermCreateRequest request{
        s, {test_child_program()}, "", std::nullopt, "", {"KIV_DAEMON_TEST_SECRET", missing}};
    EXPECT_EQ(call_error(request),
              (proto::WireError{"failed_precondition", "the daemon has no value for " + missing,
                                "harness/demon",
                                "add it to the daemon's environment, then restart the daemon"}));
  }
  // A refused create leaves no terminal behind and no journal entry.
  EXPECT_TRUE(call_ok<proto::TermListResponse>(proto::TermListRequest{s}).terms.empty());
  EXPECT_TRUE(journal().empty());

  proto::TermCreateRequest request{
      s,
      {test_child_program(), "env", "KIV_DAEMON_TEST_SECRET", "sleep", "30"},
      home.root().string(),
      std::nullopt,
      "with secret",
      {"KIV_DAEMON_TEST_SECRET"}};
  auto created = call_ok<proto::TermCreateResponse>(request);
  ASSERT_TRUE(created.term.has_value());
  // No size was given, so the terminal gets 80 x 24.
  EXPECT_EQ(created.term->size, (proto::TermSize{80, 24}));
  EXPECT_EQ(created.term->title, "with secret");
  auto entries = journal();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0]["event"], "term_create");
  EXPECT_EQ(entries[0]["term"], created.term->id);
  EXPECT_EQ(entries[0]["cwd"], home.root().string());
  EXPECT_EQ(entries[0]["argv"], nlohmann::json(request.argv));
  // The entry records the secret names only, never their values.
  EXPECT_EQ(entries[0]["names"], nlohmann::json({"KIV_DAEMON_TEST_SECRET"}));
  EXPECT_EQ(journal().front().dump().find("s3cret"), std::string::npos) << "no secret values";
}

// Attach, input, resize and kill on an id no terminal has all get one not_found, whose message
// starts with the module name.
TEST_F(CallsTest, TermCallsOnUnknownTerminalsFailThroughTheTerminalHost) {
  const std::string id = "t_nosuch00";
  const proto::Call kCalls[] = {
      proto::TermAttachRequest{s, id, 0, std::nullopt},
      proto::TermInputRequest{s, id, "x"},
      proto::TermResizeRequest{s, id, std::nullopt},
      proto::TermKillRequest{s, id, false},
  };
  for (const auto& call : kCalls) {
    // call.index() is the variant's alternative, so a failing case shows which call type it was.
    SCOPED_TRACE(call.index());
    EXPECT_EQ(call_error(call),
              (proto::WireError{"not_found", "harness/pty: terminal t_nosuch00 not found",
                                "harness/pty", "run `kiv term list`"}));
  }
  // A code of "(none)" means the answer was not an error, so detaching an unknown id is accepted.
  EXPECT_EQ(call_error(proto::TermDetachRequest{s, id}).code, "(none)");
  EXPECT_TRUE(journal().empty()) << "a refused kill is not journaled";
}

TEST_F(CallsTest, TermKillAndResizeWork) {
  // Skipped under Wine, for the reason given in kWinePseudoConsole.
  if (platform::running_under_wine()) GTEST_SKIP() << kWinePseudoConsole;
  auto created = call_ok<proto::TermCreateResponse>(proto::TermCreateRequest{
      s, {test_child_program(), "sleep", "30"}, "", proto::TermSize{100, 30}, "", {}});
  ASSERT_TRUE(created.term.has_value());
  const std::string id = created.term->id;
  EXPECT_EQ(created.term->size, (proto::TermSize{100, 30}));
  // A resize with no size takes the terminal from its created 100 x 30 back to 80 x 24.
  call_ok<proto::TermResizeResponse>(proto::TermResizeRequest{s, id, std::nullopt});
  auto listed = call_ok<proto::TermListResponse>(proto::TermListRequest{s});
  ASSERT_EQ(listed.terms.size(), 1u);
  EXPECT_EQ(listed.terms[0].size, (proto::TermSize{80, 24})) << "no size means 80 x 24";

  auto killed = call_ok<proto::TermKillResponse>(proto::TermKillRequest{s, id, true});
  ASSERT_TRUE(killed.term.has_value());
  EXPECT_EQ(killed.term->id, id);
  // There are two entries, term_create then term_kill, and the kill entry carries the force flag
  // as sent.
  auto entries = journal();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1]["event"], "term_kill");
  EXPECT_EQ(entries[1]["term"], id);
  EXPECT_EQ(entries[1]["force"], true);
}

TEST_F(CallsTest, ShutdownCountsRunningTerminalsAndStopsTheDaemon) {
  // Two children sleep 30 seconds. The third is given no command and ends by itself, leaving two
  // terminals running.
  for (auto argv : {std::vector<std::string>{test_child_program(), "sleep", "30"},
                    {test_child_program(), "sleep", "30"},
                    {test_child_program()}}) {
    create_term(argv);
  }
  // Waits until exactly one terminal shows as exited, so the shutdown count cannot race the third
  // child's exit.
  ASSERT_TRUE(eventually([&] {
    auto terms = call_ok<proto::TermListResponse>(proto::TermListRequest{s}).terms;
    return std::ranges::count(terms, proto::TermState::kExited, &proto::TermInfo::state) == 1;
  }));
  auto response = call_ok<proto::ShutdownResponse>(proto::ShutdownRequest{s});
  // Only running terminals are counted: 3 created, minus 1 exited, gives 2 closed.
  EXPECT_EQ(response.terms_closed, 2u);
  // Both the outer optional and the inner result must hold a value for the stop to count as clean.
  auto result = daemon.wait_result();
  ASSERT_TRUE(result.has_value());
  EXPECT_TRUE(result->has_value());

  // The shutdown entry is the journal's last, and "stopped" is the last log line; both carry the
  // count 2.
  auto entries = journal();
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ(entries.back()["event"], "shutdown");
  EXPECT_EQ(entries.back()["terms_running"], 2);
  auto lines = logs.lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back()["event"], "stopped");
  EXPECT_EQ(lines.back()["terms_closed"], 2);
  // Once stopped, the daemon has removed its token and pid files from the home.
  EXPECT_FALSE(fs::exists(home.file("daemon.token")));
  EXPECT_FALSE(fs::exists(home.file("daemon.pid")));
}

TEST_F(CallsTest, WorkIsRefusedOnceTheShutdownHasBegun) {
  auto running = call_ok<proto::SuperviseResponse>(supervise(
      proto::SuperviseAction::kStart, "early", {test_child_program(), "sleep", "forever"}));
  ASSERT_TRUE(running.status.has_value());
  // refuse_new_work puts the daemon into its shutting-down state while it keeps answering calls.
  refuse_new_work(*daemon.daemon());
  // Terminal creates, starts and restarts all get this same error.
  const proto::WireError kUnavailable{"unavailable", "the daemon is shutting down", "harness/demon",
                                      "start it again once it has stopped: `kiv daemon start`"};
  EXPECT_EQ(call_error(proto::TermCreateRequest{
                s, {test_child_program(), "sleep", "30"}, "", std::nullopt, "", {}}),
            kUnavailable);
  EXPECT_EQ(call_error(supervise(proto::SuperviseAction::kStart, "late",
                                 {test_child_program(), "sleep", "30"})),
            kUnavailable);
  // A restart used to start a fresh child that outlived the daemon's stop of all processes.
  EXPECT_EQ(call_error(supervise(proto::SuperviseAction::kRestart, "early")), kUnavailable);
  // Status still answers for the process started before the refusal, with the same pid.
  auto status =
      call_ok<proto::SuperviseResponse>(supervise(proto::SuperviseAction::kStatus, "early"));
  ASSERT_TRUE(status.status.has_value());
  EXPECT_EQ(status.status->pid, running.status->pid) << "the process was not restarted";
  EXPECT_EQ(journal().size(), 1u) << "only the start before the shutdown";
  EXPECT_EQ(call_error(proto::DaemonStatusRequest{s}).code, "(none)") << "reads still work";
}

TEST(FrameBytes, OversizeErrorsAreCutAndUnencodableAnswersBecomeInternalErrors) {
  // At 2,000,000 bytes, both message and hint are far over the frame limit.
  std::string huge(2'000'000, 'e');
  auto cut = frame_bytes({.id = 4,
                          .end = false,
                          .answer = proto::WireError{"not_found", huge, "harness/demon", huge}});
  // An oversized error answer is cut rather than dropped. Message and hint are each kept to 1024
  // bytes, followed by an ellipsis.
  ASSERT_TRUE(cut.has_value());
  auto frame = ipc::decode_daemon_frame(*cut);
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ(frame->id, 4u);
  auto error = error_of(*frame);
  EXPECT_EQ(error.code, "not_found");
  EXPECT_EQ(error.message, std::string(1024, 'e') + "…");
  EXPECT_EQ(error.hint, std::string(1024, 'e') + "…");

  // A cut never splits a UTF-8 sequence.
  std::string wide;
  while (wide.size() < 3000) wide += "é";
  // The leading ASCII "a" puts each two-byte "é" at odd offsets, so bytes 1023 and 1024 form one
  // pair. A 1024-byte cut would split that pair, so the cut keeps 1023 bytes: the "a" plus the
  // first 1022 bytes of wide.
  auto cut_wide = frame_bytes(
      {.id = 1,
       .end = false,
       .answer = proto::WireError{"x", "a" + wide + std::string(1'100'000, 'z'), "m", ""}});
  ASSERT_TRUE(cut_wide.has_value());
  auto wide_error = error_of(*ipc::decode_daemon_frame(*cut_wide));
  EXPECT_EQ(wide_error.message, "a" + wide.substr(0, 1022) + "…");

  // A ProcessState of 99 lies outside the enum, so encoding fails. The frame then carries an
  // "internal" error naming the bad variant in place of the answer.
  proto::ListProcessesResponse bad;
  bad.processes.push_back({.name = "p",
                           .state = static_cast<proto::ProcessState>(99),
                           .pid = 0,
                           .restarts = 0,
                           .started_at = 0,
                           .last_error = ""});
  auto internal = frame_bytes({.id = 5, .end = false, .answer = bad});
  ASSERT_TRUE(internal.has_value());
  auto internal_error = error_of(*ipc::decode_daemon_frame(*internal));
  EXPECT_EQ(internal_error.code, "internal");
  EXPECT_NE(internal_error.message.find("Invalid variant 99"), std::string::npos)
      << internal_error.message;

  // A huge title in an answer that is not an error is not cut, and frame_bytes gives no frame at
  // all.
  proto::TermListResponse big;
  big.terms.push_back({.id = "t_x",
                       .title = huge,
                       .argv = {},
                       .cwd = "",
                       .size = std::nullopt,
                       .state = proto::TermState::kRunning,
                       .exit_code = 0,
                       .created_at = 0,
                       .last_output_at = 0,
                       .attached = 0,
                       .output_end = 0,
                       .buffer_start = 0,
                       .pid = 0});
  EXPECT_FALSE(frame_bytes({.id = 6, .end = false, .answer = big}).has_value())
      << "only error answers are cut";
}

}  // namespace
}  // namespace kiv::daemon::testing
