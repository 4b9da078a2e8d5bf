// `kiv term attach` against a scripted daemon: answers the real one never gives.

#include <gtest/gtest.h>

#include <string>

#include "cli/tests/term_sandbox.hpp"
#include "ipc/tests/fake_daemon.hpp"
#include "platform/src/endpoint.hpp"

namespace kiv::cli {
namespace {

/// A scripted daemon on the endpoint that kiv of `box` connects to.
class ScriptedDaemon {
 public:
  ScriptedDaemon(TermSandbox& box, std::function<void(ipc::FakeConn&)> script,
                 int connections = 1) {
    env_.set("TMPDIR", box.dir() + "/tmp");
    const ipc::HomeDir home = ipc::explicit_home(box.home());
    EXPECT_TRUE(ipc::ensure_home_dirs(home));
    EXPECT_TRUE(ipc::write_token_file(ipc::token_path(home), "kivd_fake"));
    EXPECT_TRUE(platform::prepare_endpoint_dir(ipc::daemon_endpoint(home)));
    daemon_.emplace(home, std::move(script), 16, connections);
  }

  void join() { daemon_->join(); }

 private:
  platform::EnvOverride env_;
  std::optional<ipc::FakeDaemon> daemon_;
};

// Answers the list with one running terminal, then the attachment with `answers` on its call (the
// last one ends it); `after` is what the client sends next, if anything.
void serve_attach(ipc::FakeConn& conn, const std::vector<proto::Answer>& answers,
                  std::optional<proto::ClientFrame>& after) {
  conn.greet();
  auto list = conn.next();
  ASSERT_TRUE(list && std::holds_alternative<proto::TermListRequest>(list->call));
  proto::TermInfo term{
      .id = "t_fakefake", .title = "fake", .state = proto::TermState::kRunning, .output_end = 11};
  conn.send({list->id, false, proto::TermListResponse{.terms = {term}}});
  auto attach = conn.next();
  ASSERT_TRUE(attach && std::holds_alternative<proto::TermAttachRequest>(attach->call));
  conn.send({attach->id, false, proto::TermAttachResponse{proto::TermAttached{.term = term}}});
  conn.send({attach->id, false,
             proto::TermAttachResponse{
                 proto::TermOutput{.term_id = term.id, .offset = 0, .data = "fake-output"}}});
  for (std::size_t i = 0; i < answers.size(); ++i)
    conn.send({attach->id, i + 1 == answers.size(), answers[i]});
  after = conn.next();
  if (after && std::holds_alternative<proto::TermDetachRequest>(after->call)) {
    conn.send({after->id, false, proto::TermDetachResponse{}});
  }
}

TEST(TermAttachScripted, AnErrorFrameEndsTheAttachmentAndGivesTheConsoleBack) {
  TermSandbox box;
  std::optional<proto::ClientFrame> after;
  ScriptedDaemon daemon(box, [&](ipc::FakeConn& conn) {
    serve_attach(conn,
                 {proto::WireError{.code = "not_found",
                                   .message = "terminal went away",
                                   .module = "harness/demon",
                                   .hint = "look again"}},
                 after);
  });
  auto console = box.console({"term", "attach"});
  EXPECT_EQ(console->wait_exit(), 1) << console->screen();
  EXPECT_NE(console->screen().find("fake-output"), std::string::npos) << console->screen();
  EXPECT_NE(console->screen().find("error:\x1b[0m terminal went away"), std::string::npos)
      << console->screen();
  EXPECT_NE(console->screen().find("look again"), std::string::npos) << console->screen();
  box.expect_modes_restored();
  daemon.join();
  EXPECT_FALSE(after.has_value()) << "no detach after an error frame";
}

// Regression: a stream that ended was always blamed on the daemon with the hint "the terminal
// may still run", and the error went onto the program's last line. A fresh connection now
// says what holds; the real daemon gone is a case of the console tests.
TEST(TermAttachScripted, AStreamThatEndsIsExplainedOnALineOfItsOwn) {
  struct Case {
    const char* name;
    bool listed;  // the second connection still lists the terminal
    const char* hint;
  };
  const Case cases[] = {
      {"still listed", true, "the terminal may still run: kiv term attach t_fakefake"},
      {"no longer listed", false, "it no longer holds the terminal: see kiv term list"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TermSandbox box;
    std::optional<proto::ClientFrame> after;
    int connection = 0;
    ScriptedDaemon daemon(
        box,
        [&](ipc::FakeConn& conn) {
          if (connection++ == 0) {
            // Ended without an exit: kiv attaches again, and that stream ends with the
            // connection.
            serve_attach(conn, {proto::TermAttachResponse{}}, after);
            return;
          }
          conn.greet();
          auto list = conn.next();
          ASSERT_TRUE(list && std::holds_alternative<proto::TermListRequest>(list->call));
          proto::TermListResponse answer;
          if (c.listed) answer.terms = {{.id = "t_fakefake", .state = proto::TermState::kRunning}};
          conn.send({list->id, false, answer});
        },
        2);
    auto console = box.console({"term", "attach"});
    EXPECT_EQ(console->wait_exit(), 3) << console->screen();
    daemon.join();
    const std::string screen = console->screen();
    EXPECT_EQ(line_holding(screen, "the daemon ended the stream"),
              "error: the daemon ended the stream")
        << screen;
    EXPECT_EQ(line_holding(screen, "hint:"), std::string("  hint: ") + c.hint) << screen;
    box.expect_modes_restored();
  }
}

TEST(TermAttachScripted, AnExitCodeOutsideAByteGivesStatusOne) {
  TermSandbox box;
  std::optional<proto::ClientFrame> after;
  ScriptedDaemon daemon(box, [&](ipc::FakeConn& conn) {
    serve_attach(
        conn,
        {proto::TermAttachResponse{proto::TermExit{.term_id = "t_fakefake", .exit_code = 300}}},
        after);
  });
  auto console = box.console({"term", "attach", "fake"});
  EXPECT_EQ(console->wait_exit(), 1) << console->screen();
  EXPECT_NE(console->screen().find("t_fakefake exited with 300"), std::string::npos)
      << console->screen();
  box.expect_modes_restored();
  daemon.join();
  ASSERT_TRUE(after.has_value());
  EXPECT_TRUE(std::holds_alternative<proto::TermDetachRequest>(after->call));
}

}  // namespace
}  // namespace kiv::cli
