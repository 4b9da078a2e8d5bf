// Sign-in at a real console: the hidden prompt on a pseudo terminal, and the e-mail road in a
// tmux window.
#include <gtest/gtest.h>

#include <sstream>

#include "account/src/session_file.hpp"
#include "account/tests/fake_gateway.hpp"
#include "cli/tests/term_sandbox.hpp"
#include "cli/tests/tmux_window.hpp"

namespace kiv::cli {
namespace {

std::optional<account::SessionFile> session_of(const TermSandbox& box) {
  return account::read_session_file(box.home() + "/session.json");
}

TEST(HiddenPrompt, ReadsTheTokenWithoutEchoAndRestoresTheConsole) {
  TermSandbox box;
  account::FakeGateway gateway;
  gateway.on("GET", "/bootstrap", {.body = R"({"principal":{"role":"owner"}})"});
  auto console = box.console({"login", "--token", "--gateway", gateway.url()});
  ASSERT_TRUE(console->wait_for("device token: "));
  const auto typed_from = console->mark();
  // A typo taken back, an arrow key, then Enter.
  console->type("kiv_sEcRXt");
  console->type(
      "\x7f\x7f"
      "et\x1b[D\r");
  ASSERT_EQ(console->wait_exit(), 0) << console->screen();
  EXPECT_EQ(console->screen().find("sEcR", typed_from), std::string::npos) << console->screen();
  EXPECT_NE(console->screen().find("the owner", typed_from), std::string::npos);
  box.expect_modes_restored();
  auto session = session_of(box);
  ASSERT_TRUE(session);
  EXPECT_EQ(session->credential, "kiv_sEcRet");
}

/// How far a single-threaded program has got with its input, as Linux shows it in /proc: the
/// bytes it has read so far, and whether it now waits for input without a time limit (poll of
/// one descriptor, timeout -1).
struct InputProgress {
  std::uint64_t bytes_read = 0;
  bool waiting_without_limit = false;
};

std::optional<InputProgress> input_progress(const std::string& pid) {
  auto io = platform::read_file("/proc/" + pid + "/io");
  auto call = platform::read_file("/proc/" + pid + "/syscall");
  if (!io || !call) return std::nullopt;
  InputProgress progress;
  const auto at = io->find("rchar: ");
  if (at == std::string::npos) return std::nullopt;
  progress.bytes_read = std::stoull(io->substr(at + 7));
  std::istringstream words(*call);
  std::string number, fds, count, timeout;
  words >> number >> fds >> count >> timeout;
  progress.waiting_without_limit = number == "7" && count == "0x1" && timeout == "0xffffffff";
  return progress;
}

/// Waits until the program has read at least `bytes` in all and waits for input without limit.
std::optional<InputProgress> wait_for_idle_input(const std::string& pid, std::uint64_t bytes) {
  const auto deadline = std::chrono::steady_clock::now() + kConsoleDeadline;
  while (std::chrono::steady_clock::now() < deadline) {
    auto progress = input_progress(pid);
    if (progress && progress->bytes_read >= bytes && progress->waiting_without_limit)
      return progress;
    std::this_thread::sleep_for(1ms);
  }
  return std::nullopt;
}

// A lone Esc, decided after its 30 ms, is passed over and the key typed after it counts; an
// escape sequence, or Alt with a key, arriving in one piece is swallowed whole. (The prompt
// once took Esc and whatever byte came next, however late, as one sequence.)
TEST(HiddenPrompt, LoneEscIsPassedOverAndEscapeSequencesAreSwallowed) {
  TermSandbox box;
  account::FakeGateway gateway;
  gateway.on("GET", "/bootstrap", {.body = R"({"principal":{"role":"owner"}})"});
  auto console = box.console({"login", "--token", "--gateway", gateway.url()});
  ASSERT_TRUE(console->wait_for("device token: "));
  const std::string pid = box.console_kiv_pid();
  if (!input_progress(pid)) GTEST_SKIP() << "/proc/" << pid << "/syscall cannot be read here";
  auto waiting = wait_for_idle_input(pid, 0);
  ASSERT_TRUE(waiting) << console->screen();
  const std::string first =
      "kiv_a\x1b[A\x1b"
      "xb";
  console->type(first);
  ASSERT_TRUE(wait_for_idle_input(pid, waiting->bytes_read + first.size())) << console->screen();
  console->type("\x1b");
  // The Esc is read, then its 30 ms pass and the prompt waits again without a time limit.
  ASSERT_TRUE(wait_for_idle_input(pid, waiting->bytes_read + first.size() + 1))
      << console->screen();
  console->type("c\r");
  ASSERT_EQ(console->wait_exit(), 0) << console->screen();
  box.expect_modes_restored();
  auto session = session_of(box);
  ASSERT_TRUE(session);
  EXPECT_EQ(session->credential, "kiv_abc");
}

// However the prompt ends without a line, the console gets its modes back and nothing is sent.
TEST(HiddenPrompt, GivingUpRestoresTheConsole) {
  struct Case {
    const char* name;
    bool terminate;  // else Ctrl+C is typed
    int status;
    const char* shown;
  };
  const Case cases[] = {{"Ctrl+C cancels", false, 2, "cancelled"},
                        {"terminated while asking", true, 128 + 15, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TermSandbox box;
    account::FakeGateway gateway;
    auto console = box.console({"login", "--token", "--gateway", gateway.url()});
    ASSERT_TRUE(console->wait_for("device token: "));
    console->type("kiv_half");
    if (c.terminate) {
      box.send_signal("TERM", box.console_kiv_pid());
    } else {
      console->type("\x03");
    }
    ASSERT_EQ(console->wait_exit(), c.status) << console->screen();
    EXPECT_NE(console->screen().find(c.shown), std::string::npos) << console->screen();
    box.expect_modes_restored();
    EXPECT_TRUE(gateway.requests().empty());
    EXPECT_FALSE(session_of(box));
  }
}

TEST(HiddenPrompt, EndOfInputEndsTheLine) {
  TermSandbox box;
  // Not a console: the line is read plainly, and input that ends gives the empty token.
  auto run = box.kiv({"login", "--token", "--gateway", account::kUnreachableGateway});
  EXPECT_EQ(run.status, 2);
  EXPECT_TRUE(run.err.starts_with("error: a device token starts with kiv_\n")) << run.err;
}

TEST(SigninTmux, EmailLinkThenWhoami) {
  TermSandbox box;
  if (box.run({"/bin/sh", "-c", "command -v tmux"}).status != 0)
    GTEST_SKIP() << "tmux is not installed";
  account::FakeGateway gateway;
  gateway.on("POST", "/session/start", {.body = R"({"expiresInMs":900000})"});
  gateway.on("POST", "/session/verify",
             {.body = R"({"principal":{"role":"owner","account":"acme"},"expiresAt":1})",
              .set_cookies = {"kiv_session=tmux-cookie; Path=/"}});
  gateway.on("GET", "/bootstrap", {.body = R"({"principal":{"role":"owner","account":"acme"}})"});
  TmuxWindow window(box);
  const std::string kiv = kiv_program() + " --home " + box.home();
  ASSERT_EQ(window
                .tmux({"new-session", "-d", "-s", "main", "-x", "120", "-y", "30",
                       kiv + " login --gateway " + gateway.url() + "; " + kiv +
                           " whoami; echo kiv-status-$?; sleep 60"})
                .status,
            0);
  std::string screen = window.wait_for("email:");
  ASSERT_NE(screen.find("email:"), std::string::npos) << screen;
  window.tmux({"send-keys", "-t", "main", "me@example.com", "Enter"});
  screen = window.wait_for("link:");
  ASSERT_NE(screen.find("a sign in link is on its way to me@example.com (valid 15 min)"),
            std::string::npos)
      << screen;
  window.tmux({"send-keys", "-t", "main", "https://app.example/?signin=kivs_tmux12345#x", "Enter"});
  screen = window.wait_for("kiv-status-");
  EXPECT_NE(screen.find("signed in as the owner of account acme"), std::string::npos) << screen;
  EXPECT_NE(screen.find("via      sign in link"), std::string::npos) << screen;
  EXPECT_NE(screen.find("kiv-status-0"), std::string::npos) << screen;
  auto session = session_of(box);
  ASSERT_TRUE(session);
  EXPECT_EQ(session->credential, "tmux-cookie");
}

TEST(OnboardConsole, SignsInWhenAPersonIsThere) {
  TermSandbox box;
  account::FakeGateway gateway;
  gateway.on("POST", "/session/start", {});
  gateway.on("POST", "/session/verify",
             {.body = R"({"principal":{"role":"owner"}})", .set_cookies = {"kiv_session=c"}});
  auto console = box.console({"onboard"}, {100, 30}, {"KIV_GATEWAY=" + gateway.url()});
  ASSERT_TRUE(console->wait_for("email: ")) << console->screen();
  console->type("me@example.com\r");
  ASSERT_TRUE(console->wait_for("link: ")) << console->screen();
  console->type("kivs_onboard123\r");
  ASSERT_EQ(console->wait_exit(), 0) << console->screen();
  // Login's own lines sit between onboard's warning and its own sign-in line.
  const std::string screen = console->screen();
  const auto warning = screen.find("this machine is not signed in");
  const auto login_next = screen.find("next: kiv onboard", warning);
  const auto onboard_line = screen.find("signed in as the owner", login_next);
  EXPECT_NE(warning, std::string::npos) << screen;
  EXPECT_NE(login_next, std::string::npos) << screen;
  EXPECT_NE(onboard_line, std::string::npos) << screen;
  EXPECT_NE(screen.find("terminals held by the daemon", onboard_line), std::string::npos) << screen;
  EXPECT_TRUE(session_of(box).has_value());
}

}  // namespace
}  // namespace kiv::cli
