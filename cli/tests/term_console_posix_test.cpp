// The terminal commands end to end: kiv on a console of its own, a daemon of its own.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "cli/tests/term_sandbox.hpp"

namespace kiv::cli {
namespace {

// The id in "left t_xxxxxxxx running" or "attached to t_xxxxxxxx (", or empty.
std::string term_id_on(const std::string& screen) {
  const auto at = screen.find("attached to t_");
  if (at == std::string::npos) return "";
  return screen.substr(at + 12, 10);
}

TEST(TermConsole, NewStartsTheDaemonAttachesAndLeavesItRunning) {
  TermSandbox box;
  auto console = box.console({"term", "new", "--", "/bin/sh"});
  ASSERT_TRUE(console->wait_for("Ctrl+] leaves it running")) << console->screen();
  EXPECT_NE(console->screen().find("daemon started"), std::string::npos);
  console->type("echo sum-$((6*7))\r");
  ASSERT_TRUE(console->wait_for("sum-42")) << console->screen();
  console->type("\x1d");
  EXPECT_EQ(console->wait_exit(), 0) << console->screen();
  const std::string id = term_id_on(console->screen());
  EXPECT_NE(console->screen().find("left "), std::string::npos);
  EXPECT_NE(console->screen().find("come back: kiv term attach " + id), std::string::npos);
  box.expect_modes_restored();

  const auto terms = box.terms();
  ASSERT_EQ(terms.size(), 1u);
  EXPECT_EQ(terms[0]["id"], id);
  EXPECT_EQ(terms[0]["state"], "TERM_STATE_RUNNING");
}

TEST(TermConsole, DetachKeySendsNothingOfItselfNorWhatFollowsIt) {
  struct Case {
    const char* name;
    const char* keys;
    const char* echoed;  // what the terminal shows of the keys once a line is ended
  };
  const Case cases[] = {
      {"first key", "\x1d", "X\r\nX"},
      {"paste",
       "ab\x1d"
       "cd",
       "abX\r\nabX"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TermSandbox box;
    auto console = box.console({"term", "new", "--", "/bin/cat"});
    ASSERT_TRUE(console->wait_for("Ctrl+] leaves it running")) << console->screen();
    console->type(c.keys);
    EXPECT_EQ(console->wait_exit(), 0) << console->screen();
    box.expect_modes_restored();

    // Back on it: cat echoes the line typed so far, then prints it.
    auto again = box.console({"term", "attach"});
    ASSERT_TRUE(again->wait_for("Ctrl+] leaves it running")) << again->screen();
    again->type("X\r");
    EXPECT_TRUE(again->wait_for(c.echoed)) << again->screen();
    // Looked for past the attached line only: a random id may hold "cd" (it did once).
    const std::string screen = again->screen();
    EXPECT_EQ(screen.find("cd", screen.find("leaves it running")), std::string::npos) << screen;
    again->type("\x1d");
    EXPECT_EQ(again->wait_exit(), 0);
  }
}

TEST(TermConsole, AttachReplaysWhatWasWrittenWhileDetached) {
  TermSandbox box;
  auto console = box.console({"term", "new", "-t", "late", "--", "/bin/sh"});
  ASSERT_TRUE(console->wait_for("Ctrl+] leaves it running")) << console->screen();
  console->type("read go; echo marker-$go-$((1+1))\r");
  console->type("\x1d");
  ASSERT_EQ(console->wait_exit(), 0) << console->screen();

  // Input sent after leaving: the answer is written with nobody attached.
  auto typer = box.console({"term", "attach", "late"});
  ASSERT_TRUE(typer->wait_for("Ctrl+] leaves it running")) << typer->screen();
  typer->type("now\r\x1d");
  ASSERT_EQ(typer->wait_exit(), 0);
  ASSERT_TRUE(box.wait_terms([](const nlohmann::json& terms) {
    return terms.size() == 1 && terms[0].value("attached", 0) == 0;
  }));

  auto again = box.console({"term", "attach", "late"});
  EXPECT_TRUE(again->wait_for("marker-now-2")) << again->screen();
  again->type("\x1d");
  EXPECT_EQ(again->wait_exit(), 0);
}

TEST(TermConsole, ExitedTerminalReplaysFromZeroButNotFromItsEnd) {
  TermSandbox box;
  auto created = box.kiv({"--json", "term", "new", "--", "/bin/sh", "-c", "echo last-words"});
  ASSERT_EQ(created.status, 0) << created.err;
  const std::string id = nlohmann::json::parse(created.out)["id"];
  ASSERT_TRUE(box.wait_terms([](const nlohmann::json& terms) {
    return terms.size() == 1 && terms[0]["state"] == "TERM_STATE_EXITED";
  }));

  auto past_end = box.console({"term", "attach", id, "--from", "1000000"});
  EXPECT_EQ(past_end->wait_exit(), 1);
  EXPECT_NE(past_end->screen().find("terminal " + id + " has exited"), std::string::npos)
      << past_end->screen();
  EXPECT_NE(past_end->screen().find("see its last output: kiv term attach " + id + " --from 0"),
            std::string::npos);
  EXPECT_EQ(past_end->screen().find("attached to"), std::string::npos);

  auto replay = box.console({"term", "attach", id, "--from", "0"});
  EXPECT_EQ(replay->wait_exit(), 0) << replay->screen();
  EXPECT_NE(replay->screen().find("last-words"), std::string::npos) << replay->screen();
  EXPECT_NE(replay->screen().find(id + " exited with 0"), std::string::npos) << replay->screen();
  box.expect_modes_restored();
}

TEST(TermConsole, ExitStatusIsTheProgramsWhenItFitsElseOne) {
  struct Case {
    const char* program;
    int status;
    const char* line;
  };
  const Case cases[] = {
      {"read x; exit 3", 3, "exited with 3"},
      {"read x; kill -KILL $$", 1, "exited with -1"},  // a signal gives the code -1
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    TermSandbox box;
    auto console = box.console({"term", "new", "--", "/bin/sh", "-c", c.program});
    ASSERT_TRUE(console->wait_for("Ctrl+] leaves it running")) << console->screen();
    console->type("\r");
    EXPECT_EQ(console->wait_exit(), c.status) << console->screen();
    EXPECT_NE(console->screen().find(c.line), std::string::npos) << console->screen();
    box.expect_modes_restored();
  }
}

TEST(TermConsole, ResizedWindowReachesTheProgram) {
  TermSandbox box;
  auto console = box.console({"term", "new", "--", "/bin/sh"}, {80, 24});
  ASSERT_TRUE(console->wait_for("Ctrl+] leaves it running")) << console->screen();
  console->type("stty size\r");
  ASSERT_TRUE(console->wait_for("24 80")) << console->screen();

  console->resize(101, 31);
  // The size is checked four times a second: ask until the new one shows.
  const auto deadline = std::chrono::steady_clock::now() + kConsoleDeadline;
  bool seen = false;
  while (!seen && std::chrono::steady_clock::now() < deadline) {
    const auto mark = console->mark();
    console->type("stty size\r");
    seen = console->wait_for("31 101", mark, 250ms);
  }
  EXPECT_TRUE(seen) << console->screen();
  console->type("\x1d");
  EXPECT_EQ(console->wait_exit(), 0);
}

TEST(TermConsole, DaemonGoingAwayEndsTheStreamWithStatusThree) {
  TermSandbox box;
  auto console = box.console({"term", "new", "--", "/bin/sh"});
  ASSERT_TRUE(console->wait_for("Ctrl+] leaves it running")) << console->screen();
  const std::string pid = box.daemon_pid();
  ASSERT_FALSE(pid.empty());
  box.send_signal("KILL", pid);
  EXPECT_EQ(console->wait_exit(), 3) << console->screen();
  // Regression: the error went onto the shell's prompt line, with the false hint that the
  // terminal may still run.
  const std::string screen = console->screen();
  EXPECT_EQ(line_holding(screen, "the daemon ended the stream"),
            "error: the daemon ended the stream")
      << screen;
  EXPECT_EQ(line_holding(screen, "hint:"), "  hint: start it with `kiv daemon start`") << screen;
  box.expect_modes_restored();
}

// Regression: leaving a full-screen program left the console on its alternate screen, the
// closing lines drawn over the program and the scrollback hidden, whichever way it ended.
TEST(TermConsole, EveryWayOutLeavesTheAlternateScreen) {
  enum class Way { kDetach, kProgramExits, kDaemonKilled, kFatalSignal };
  struct Case {
    const char* name;
    Way way;
    int status;
  };
  const Case cases[] = {{"Ctrl+]", Way::kDetach, 0},
                        {"the program exits", Way::kProgramExits, 0},
                        {"the daemon is killed", Way::kDaemonKilled, 3},
                        {"a fatal signal", Way::kFatalSignal, 128 + 15}};
  const std::string enter = "\x1b[?1049h";
  const std::string leave = "\x1b[?1049l";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TermSandbox box;
    auto console = box.console({"term", "new", "--", "/bin/sh", "-c",
                                "printf '\\033[?1049h'; echo on-alt-$((1+1)); read x"});
    ASSERT_TRUE(console->wait_for("on-alt-2")) << console->screen();
    switch (c.way) {
      case Way::kDetach: console->type("\x1d"); break;
      case Way::kProgramExits: console->type("\r"); break;
      case Way::kDaemonKilled: box.send_signal("KILL", box.daemon_pid()); break;
      case Way::kFatalSignal: box.send_signal("TERM", box.console_kiv_pid()); break;
    }
    EXPECT_EQ(console->wait_exit(), c.status) << console->screen();
    const std::string screen = console->screen();
    const auto left = screen.rfind(leave);
    ASSERT_NE(left, std::string::npos) << screen;
    EXPECT_GT(left, screen.rfind(enter)) << screen;
    box.expect_modes_restored();
  }

  // On the normal screen nothing is switched: there the switch back moves the cursor home.
  TermSandbox box;
  auto console = box.console({"term", "new", "--", "/bin/sh", "-c", "echo plain-$((1+1)); read x"});
  ASSERT_TRUE(console->wait_for("plain-2")) << console->screen();
  console->type("\x1d");
  EXPECT_EQ(console->wait_exit(), 0) << console->screen();
  EXPECT_EQ(console->screen().find(leave), std::string::npos) << console->screen();
}

// Regression: attaching again replayed the program's old queries; the console answered them
// once more and the answers arrived as typed input (a cursor report in cat, htop's Sort menu).
// Output that arrives live keeps every byte.
TEST(TermConsole, ReplayShowsNoQueriesAndLiveOutputKeepsThem) {
  TermSandbox box;
  ASSERT_TRUE(
      box.open_asking_terminal("asks", kAnsweredQueries + "\x1b[31mkept\x1b[0m",
                               "printf '\\033[6n\\033]11;?\\007'; echo live-$((2+2)); exec cat"));

  auto console = box.console({"term", "attach", "asks"});
  ASSERT_TRUE(console->wait_for("replayed-3")) << console->screen();
  const std::string screen = console->screen();
  for (const char* query : kAnsweredQueryList) {
    SCOPED_TRACE(::testing::PrintToString(std::string(query)));
    EXPECT_EQ(screen.find(query), std::string::npos);
  }
  EXPECT_NE(screen.find("\x1b[31mkept\x1b[0m"), std::string::npos) << screen;

  const auto mark = console->mark();
  console->type("\r");
  ASSERT_TRUE(console->wait_for("live-4", mark)) << console->screen();
  EXPECT_NE(console->screen().find("\x1b[6n\x1b]11;?\x07", mark), std::string::npos);
  console->type("\x1d");
  EXPECT_EQ(console->wait_exit(), 0);
}

// Regression: `term attach` from inside a terminal to itself fed its output back to it as
// input for ever; the plain `term attach` chose it, being the newest.
TEST(TermConsole, TheTerminalWeAreInIsRefusedAndNeverTheDefault) {
  TermSandbox box;
  std::string ids[2];
  for (int i = 0; i < 2; ++i) {
    const auto created =
        box.kiv({"--json", "term", "new", "-t", i == 0 ? "other" : "mine", "--", "/bin/cat"});
    ASSERT_EQ(created.status, 0) << created.err;
    ids[i] = nlohmann::json::parse(created.out)["id"];
  }
  const std::string& other = ids[0];
  const std::string& mine = ids[1];
  const std::vector<std::string> inside = {"KIV_TERM_ID=" + mine};
  for (const std::string& reference : {mine, std::string("mine")}) {
    SCOPED_TRACE(reference);
    const auto run =
        box.run({kiv_program(), "--home", box.home(), "term", "attach", reference}, inside);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "error: terminal " + mine +
                           " is the one you are in: it cannot show itself\n"
                           "  hint: detach first with Ctrl+], then attach to it from outside\n");
  }
  auto console = box.console({"term", "attach"}, {80, 24}, inside);
  ASSERT_TRUE(console->wait_for("Ctrl+] leaves it running")) << console->screen();
  EXPECT_NE(console->screen().find("attached to " + other), std::string::npos) << console->screen();
  console->type("\x1d");
  EXPECT_EQ(console->wait_exit(), 0);
}

TEST(TermConsole, FatalSignalPutsTheConsoleBack) {
  struct Case {
    const char* name;
    int number;
  };
  const Case cases[] = {{"TERM", 15}, {"HUP", 1}, {"INT", 2}, {"ABRT", 6}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TermSandbox box;
    auto console = box.console({"term", "new", "--", "/bin/sh"});
    ASSERT_TRUE(console->wait_for("Ctrl+] leaves it running")) << console->screen();
    box.send_signal(c.name, box.console_kiv_pid());
    EXPECT_EQ(console->wait_exit(), 128 + c.number) << console->screen();
    box.expect_modes_restored();
  }
}

// Regression: waiting for the answer to a key while the stream's queue was full of output
// held the client's reader for ever, and the attachment hung. The console stops reading
// meanwhile, so the daemon also drops the attachment, and kiv has to attach again.
TEST(TermConsole, FloodOfOutputWhileTypingDoesNotHang) {
  TermSandbox box;
  // od writes 16 bytes a line of 65 or 66: 16,368,938 bytes in all, far beyond every queue.
  auto console =
      box.console({"term", "new", "--", "/bin/sh", "-c",
                   "read go; head -c 4000000 /dev/zero | od -v; echo flood-$((2+3)); cat"});
  ASSERT_TRUE(console->wait_for("Ctrl+] leaves it running")) << console->screen();
  console->hold_output(true);
  console->type("\r");
  for (int i = 0; i < 300; ++i) console->type("k");
  EXPECT_TRUE(box.wait_terms([](const nlohmann::json& terms) {
    return terms.size() == 1 && std::stoull(terms[0].value("outputEnd", "0")) > 16'000'000;
  }));
  console->hold_output(false);
  ASSERT_TRUE(console->wait_for("flood-5")) << console->screen().substr(0, 2000);
  console->type("\x1d");
  EXPECT_EQ(console->wait_exit(), 0);
  box.expect_modes_restored();
}

TEST(TermConsole, WithoutAConsoleNothingIsAttached) {
  TermSandbox box;
  auto created = box.kiv({"term", "new", "-t", "bg", "--", "/bin/cat"});
  ASSERT_EQ(created.status, 0) << created.err;
  EXPECT_NE(created.out.find("runs in the daemon"), std::string::npos) << created.out;
  EXPECT_NE(created.out.find("attach: kiv term attach t_"), std::string::npos) << created.out;

  // Neither stream a console: refused before anything reaches the daemon.
  auto to_file = box.kiv({"term", "attach", "bg"});
  EXPECT_EQ(to_file.status, 1);
  EXPECT_NE(to_file.err.find("attach needs an interactive terminal"), std::string::npos)
      << to_file.err;
  EXPECT_NE(to_file.err.find("use `kiv term list --json` from scripts"), std::string::npos);
  const auto terms = box.terms();
  ASSERT_EQ(terms.size(), 1u);
  EXPECT_EQ(terms[0].value("attached", 0), 0);
}

TEST(TermConsole, ListShowsTheTerminalsOrHowToOpenOne) {
  TermSandbox box;
  ASSERT_EQ(box.kiv({"daemon", "start"}).status, 0);
  auto empty_json = box.kiv({"--json", "term", "list"});
  EXPECT_EQ(nlohmann::json::parse(empty_json.out), nlohmann::json::parse(R"({"terms": []})"));
  auto empty = box.kiv({"term", "ls"});
  EXPECT_EQ(empty.out, "no terminals yet\n→ open one that outlives this window: kiv term new\n");

  ASSERT_EQ(box.kiv({"term", "new", "-d", "-t", "ops", "--", "/bin/cat"}).status, 0);
  auto listed = box.kiv({"term", "list"});
  EXPECT_EQ(listed.status, 0);
  EXPECT_TRUE(listed.out.starts_with("ID ")) << listed.out;
  EXPECT_NE(listed.out.find("  ops  "), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("80x24"), std::string::npos) << listed.out;
  EXPECT_TRUE(listed.out.ends_with("\n\nattach: kiv term attach <id>   leave a terminal: Ctrl+]\n"))
      << listed.out;
}

// Titles and references come from outside: with styles kept (CLICOLOR_FORCE), the only
// escapes left are our own styles, so a title cannot retitle or clear the user's window.
TEST(TermConsole, ControlCharactersOfTitlesAndReferencesNeverReachTheScreen) {
  TermSandbox box;
  const std::string kiv = kiv_program();
  const std::string title = "ops\x1b]0;pwn\x07\x1b[2J";
  ASSERT_EQ(box.kiv({"term", "new", "-d", "-t", title, "--", "/bin/cat"}).status, 0);
  struct Case {
    std::vector<std::string> words;
    const char* shown;  // what is left of the outside text
  };
  const Case cases[] = {
      {{"term", "new", "-d", "-t", title, "--", "/bin/cat"}, "(ops]0;pwn[2J) runs in"},
      {{"term", "list"}, "  ops]0;pwn[2J  "},
      {{"term", "kill", "x\x1b[2J"}, "no terminal x[2J"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words[1]);
    std::vector<std::string> argv{kiv, "--home", box.home()};
    argv.insert(argv.end(), c.words.begin(), c.words.end());
    const auto run = box.run(argv, {"CLICOLOR_FORCE=1"});
    const std::string shown = run.out + run.err;
    EXPECT_NE(shown.find(c.shown), std::string::npos) << shown;
    EXPECT_EQ(shown.find("\x1b]"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("\x07"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("\x1b[2J"), std::string::npos) << shown;
  }
}

// Regression: --json wrote C1 controls raw, and U+009B acts as CSI on a UTF-8 console. JSON
// escapes them (a reader decodes the same title); plain output drops them and replaces a
// direction override.
TEST(TermConsole, C1ControlsOfTitlesAreEscapedInJson) {
  TermSandbox box;
  const std::string title = "ops\u009b2J\u202ex";
  auto created = box.kiv({"--json", "term", "new", "-d", "-t", title, "--", "/bin/cat"});
  ASSERT_EQ(created.status, 0) << created.err;
  const std::string missing = "t_none\u009b2J";
  struct Case {
    std::vector<std::string> words;
    int status;
    std::string shown;  // how the outside text appears
  };
  const Case cases[] = {
      {{"--json", "term", "new", "-d", "-t", title, "--", "/bin/cat"},
       0,
       "\"ops\\u009b2J\u202ex\""},
      {{"--json", "term", "list"}, 0, "\"ops\\u009b2J\u202ex\""},
      {{"--json", "term", "kill", missing}, 1, "no terminal t_none\\u009b2J"},
      {{"term", "list"}, 0, "  ops2J\ufffdx  "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words[0] + " " + c.words[1] + " " + c.words.back());
    const auto run = box.kiv(c.words);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_NE(run.out.find(c.shown), std::string::npos) << run.out;
    EXPECT_EQ((run.out + run.err).find("\u009b"), std::string::npos) << run.out << run.err;
  }
  const auto listed = nlohmann::json::parse(box.kiv({"--json", "term", "list"}).out);
  EXPECT_EQ(listed["terms"][0]["title"], title);
}

TEST(TermConsole, KillReportsTheResolvedId) {
  TermSandbox box;
  auto created = box.kiv({"--json", "term", "new", "-t", "doomed", "--", "/bin/cat"});
  ASSERT_EQ(created.status, 0) << created.err;
  const std::string id = nlohmann::json::parse(created.out)["id"];

  auto killed = box.kiv({"--json", "term", "kill", "doomed"});
  EXPECT_EQ(killed.status, 0) << killed.err;
  EXPECT_EQ(nlohmann::json::parse(killed.out), nlohmann::json({{"killed", id}}));

  auto again = box.kiv({"term", "kill", id});
  EXPECT_NE(again.status, 0);
  EXPECT_NE(again.err.find(id), std::string::npos) << again.err;
}

}  // namespace
}  // namespace kiv::cli
