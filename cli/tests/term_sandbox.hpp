#pragma once
// TermSandbox: a private home, endpoint and temporary directory for the terminal commands,
// kiv run on a console of its own, and the daemon stopped at the end whatever happened.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/tests/kiv_process.hpp"
#include "cli/tests/pty_runner.hpp"
#include "platform/src/files.hpp"

namespace kiv::cli {

// Runs kiv on the console it was given and keeps what the tests check afterwards: the
// console modes before and after, and kiv's pid (for the signal cases).
constexpr std::string_view kConsoleWrapper = R"(out=$1; shift
stty -g > "$out/modes.before"
sh -c 'echo $$ > "$0/kiv.pid"; exec "$@"' "$out" "$@"
rc=$?
stty -g > "$out/modes.after"
exit $rc
)";

/// The whole line of `screen` that holds `text`, without carriage returns and CSI escapes
/// (colours); empty when no line holds it.
inline std::string line_holding(const std::string& screen, std::string_view text) {
  const auto at = screen.find(text);
  if (at == std::string::npos) return "";
  const auto start = screen.rfind('\n', at);
  const auto end = screen.find('\n', at);
  const std::string raw = screen.substr(start == std::string::npos ? 0 : start + 1,
                                        end == std::string::npos ? end : end - start - 1);
  std::string line;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\x1b' && i + 1 < raw.size() && raw[i + 1] == '[') {
      i += 2;
      while (i < raw.size() && !(raw[i] >= 0x40 && raw[i] <= 0x7e)) ++i;
    } else if (raw[i] != '\r') {
      line.push_back(raw[i]);
    }
  }
  return line;
}

/// Queries of each kind that a terminal answers with input to the program.
inline constexpr const char* kAnsweredQueryList[] = {
    "\x1b[6n",         "\x1b[c",   "\x1b[>c",  "\x1b[?2004$p",   "\x1b]10;?\x07",
    "\x1b]11;?\x1b\\", "\x1b[14t", "\x1b[18t", "\x1bP$qm\x1b\\", "\x1bP+q544e\x1b\\",
    "\x1b[>q",         "\x1bZ"};
/// All of them, one after the other.
inline const std::string kAnsweredQueries = [] {
  std::string all;
  for (const char* query : kAnsweredQueryList) all += query;
  return all;
}();

/// A KivSandbox whose tests talk to one daemon of their own.
class TermSandbox {
 public:
  TermSandbox() {
    EXPECT_TRUE(
        platform::write_file_atomic(sandbox_.dir / "console.sh", std::string(kConsoleWrapper))
            .has_value());
  }
  ~TermSandbox() { stop_daemon(); }

  /// `kiv --home <home> words...` with no console: stdin, stdout and stderr are not terminals.
  ProcessRun kiv(const std::vector<std::string>& words) { return sandbox_.kiv(with_home(words)); }

  /// `kiv --home <home> words...` on a new console of `size`, with `env` ("NAME=value"
  /// texts) added to the environment.
  std::unique_ptr<PtyRunner> console(const std::vector<std::string>& words,
                                     platform::PtySize size = {80, 24},
                                     const std::vector<std::string>& env = {}) {
    std::vector<std::string> argv{"/usr/bin/env",
                                  "-i",
                                  "PATH=" + sandbox_.path,
                                  "HOME=" + sandbox_.dir.path,
                                  "TMPDIR=" + sandbox_.dir.path + "/tmp",
                                  "TERM=xterm-256color",
                                  "SHELL=/bin/sh"};
    argv.insert(argv.end(), env.begin(), env.end());
    for (std::string word :
         {std::string("/bin/sh"), sandbox_.dir / "console.sh", sandbox_.dir.path, kiv_program()}) {
      argv.push_back(std::move(word));
    }
    for (auto& word : with_home(words)) argv.push_back(std::move(word));
    return std::make_unique<PtyRunner>(argv, size);
  }

  /// Whether kiv left the console in the modes it found (read once the console run ended).
  void expect_modes_restored() const {
    auto before = platform::read_file(sandbox_.dir / "modes.before");
    auto after = platform::read_file(sandbox_.dir / "modes.after");
    ASSERT_TRUE(before && after) << "the console run did not finish";
    EXPECT_FALSE(before->empty());
    EXPECT_EQ(*before, *after);
  }

  /// The pid of the kiv last started on a console.
  std::string console_kiv_pid() const {
    return trimmed(platform::read_file(sandbox_.dir / "kiv.pid").value_or(""));
  }

  /// The pid of the daemon of this home, empty when it has not written one.
  std::string daemon_pid() const {
    return trimmed(platform::read_file(home() + "/daemon.pid").value_or(""));
  }

  /// Any program with the sandbox's environment plus `env` ("NAME=value" texts).
  ProcessRun run(const std::vector<std::string>& argv, const std::vector<std::string>& env = {}) {
    return sandbox_.run(argv, env);
  }

  /// The sandbox's own directory.
  const std::string& dir() const { return sandbox_.dir.path; }

  /// Sends `signal_name` ("TERM", "KILL") to `pid` from outside.
  void send_signal(const std::string& signal_name, const std::string& pid) {
    EXPECT_EQ(sandbox_.run({"/bin/kill", "-" + signal_name, pid}).status, 0);
  }

  /// The daemon's terminals as `term list --json` gives them.
  nlohmann::json terms() {
    auto run = kiv({"--json", "term", "list"});
    auto document = nlohmann::json::parse(run.out, nullptr, false);
    if (document.is_discarded() || !document.contains("terms")) {
      ADD_FAILURE() << "term list: " << run.out << run.err;
      return nlohmann::json::array();
    }
    return document["terms"];
  }

  /// Opens a detached terminal titled `title` whose program writes `asked`, then
  /// "replayed-3", then waits for a line and runs the shell command `then`. Returns once all
  /// up to "replayed-3" is written, so that an attachment replays it; false when it failed.
  bool open_asking_terminal(const std::string& title, const std::string& asked,
                            const std::string& then) {
    const auto created =
        kiv({"term", "new", "-d", "-t", title, "--", "/bin/sh", "-c",
             "printf '%s' \"$1\"; echo replayed-$((1+2)); read x; " + then, "sh", asked});
    if (created.status != 0) {
      ADD_FAILURE() << created.err;
      return false;
    }
    const std::size_t written = asked.size() + std::string("replayed-3\r\n").size();
    return wait_terms([&](const nlohmann::json& terms) {
      return terms.size() == 1 && std::stoull(terms[0].value("outputEnd", "0")) >= written;
    });
  }

  /// Polls the terminal list until `done` holds for it; false after kConsoleDeadline.
  bool wait_terms(const std::function<bool(const nlohmann::json&)>& done) {
    const auto deadline = std::chrono::steady_clock::now() + kConsoleDeadline;
    while (std::chrono::steady_clock::now() < deadline) {
      if (done(terms())) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }

  std::string home() const { return sandbox_.home(); }

 private:
  std::vector<std::string> with_home(const std::vector<std::string>& words) const {
    std::vector<std::string> all{"--home", home()};
    all.insert(all.end(), words.begin(), words.end());
    return all;
  }

  static std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
  }

  // An orderly stop first; a daemon that does not go is killed, so no test leaves one behind.
  void stop_daemon() {
    const std::string pid = daemon_pid();
    (void)kiv({"daemon", "stop"});
    if (!pid.empty() && !daemon_pid().empty()) (void)sandbox_.run({"/bin/kill", "-KILL", pid});
  }

  KivSandbox sandbox_;
};

}  // namespace kiv::cli
