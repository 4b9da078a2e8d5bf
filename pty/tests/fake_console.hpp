#pragma once
// A scripted console backend: tests feed output, end programs and make calls fail.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/src/os_error.hpp"
#include "pty/src/pseudo_console.hpp"

namespace kiv::pty::testing {

/// A normal exit with `code`.
inline platform::ExitStatus exited_with(std::int64_t code) {
  return {.code = code, .signal = std::nullopt};
}
/// An end by the signal called `name`.
inline platform::ExitStatus killed_by(std::string name) {
  return {.code = -1, .signal = std::move(name)};
}

/// The scripted state of one fake program, shared between the test and the host.
struct FakeProgramState {
  std::mutex mu;
  std::condition_variable changed;  // an exit, a cut-short wait
  std::optional<platform::ExitStatus> exit;
  bool exit_on_session_end = true;  // a program that ignores the end of its session sets this false
  bool ignore_kill = false;
  bool wait_fails = false;
  bool wait_throws = false;  // the wait throws, as a fault in the host's own code would
  bool cut_short = false;    // kill_and_reap was called
  int kills = 0;
  int session_ends = 0;

  void end(platform::ExitStatus how) {
    std::lock_guard lock(mu);
    end_locked(std::move(how));
  }
  void end_locked(platform::ExitStatus how) {
    exit = std::move(how);
    changed.notify_all();
  }
};

/// A program whose exit the test decides.
class FakeProgram final : public ConsoleProgram {
 public:
  explicit FakeProgram(std::shared_ptr<FakeProgramState> state) : state_(std::move(state)) {}
  std::expected<void, platform::OsError> wait_for_end() override {
    std::unique_lock lock(state_->mu);
    if (state_->wait_throws) throw std::runtime_error("wait fault");
    state_->changed.wait(lock,
                         [&] { return state_->exit || state_->wait_fails || state_->cut_short; });
    return {};
  }
  std::expected<std::optional<platform::ExitStatus>, platform::OsError> try_wait() override {
    std::lock_guard lock(state_->mu);
    if (state_->wait_fails)
      return std::unexpected(platform::os_error(platform::OsErrorKind::kDenied, "waitid"));
    return state_->exit;
  }
  std::expected<void, platform::OsError> kill() override {
    std::lock_guard lock(state_->mu);
    ++state_->kills;
    if (!state_->ignore_kill && !state_->exit) state_->end_locked(killed_by("SIGKILL"));
    return {};
  }
  void kill_and_reap() override {
    (void)kill();
    std::lock_guard lock(state_->mu);
    state_->cut_short = true;
    state_->changed.notify_all();
  }
  std::optional<platform::ProcessId> pid() const override { return 4242; }

 private:
  std::shared_ptr<FakeProgramState> state_;
};

/// A console whose output the test pushes and whose input it reads back.
class FakeConsole final : public Console {
 public:
  std::shared_ptr<FakeProgramState> program = std::make_shared<FakeProgramState>();
  std::optional<platform::OsError> start_error;
  std::optional<platform::OsError> resize_error;
  bool write_fails = false;
  // Reads or writes throw, as a fault in the host's own code would.
  bool read_throws = false;
  bool write_throws = false;

  /// Queues `bytes` as one read of output.
  void push_output(std::string bytes) {
    {
      std::lock_guard lock(mu_);
      chunks_.push_back(std::move(bytes));
    }
    cv_.notify_all();
  }
  /// Ends the output after what was pushed.
  void end_output() {
    {
      std::lock_guard lock(mu_);
      output_ended_ = true;
    }
    cv_.notify_all();
  }
  /// Ends the output and the program with `how`.
  void finish(platform::ExitStatus how) {
    end_output();
    program->end(std::move(how));
  }
  std::string input() const {
    std::lock_guard lock(mu_);
    return input_;
  }
  std::vector<std::pair<std::uint16_t, std::uint16_t>> sizes() const {
    std::lock_guard lock(mu_);
    return sizes_;
  }
  std::optional<ConsoleCommand> command() const {
    std::lock_guard lock(mu_);
    return command_;
  }
  bool hung_up() const {
    std::lock_guard lock(mu_);
    return hung_up_;
  }
  /// Holds every end_session (the console being let go) until release_session_end, to show
  /// what others see meanwhile.
  void hold_session_end() {
    std::lock_guard lock(mu_);
    session_end_held_ = true;
  }
  void release_session_end() {
    {
      std::lock_guard lock(mu_);
      session_end_held_ = false;
    }
    cv_.notify_all();
  }
  bool output_drained() const {
    std::lock_guard lock(mu_);
    return chunks_.empty();
  }

  std::expected<std::unique_ptr<ConsoleProgram>, platform::OsError> start(
      const ConsoleCommand& command) override {
    std::lock_guard lock(mu_);
    command_ = command;
    if (start_error) return std::unexpected(*start_error);
    return std::make_unique<FakeProgram>(program);
  }
  std::expected<std::size_t, platform::OsError> read(std::span<char> into) override {
    std::unique_lock lock(mu_);
    // As on a real console, the output also ends when the program has ended (killed).
    while (!cv_.wait_for(lock, std::chrono::milliseconds(5), [&] {
      return !chunks_.empty() || output_ended_ || hung_up_ || program_ended();
    })) {
    }
    if (read_throws) throw std::runtime_error("read fault");
    if (chunks_.empty() || hung_up_) return 0;
    std::string& front = chunks_.front();
    std::size_t n = std::min(front.size(), into.size());
    std::copy_n(front.data(), n, into.data());
    front.erase(0, n);
    if (front.empty()) chunks_.pop_front();
    return n;
  }
  std::expected<void, platform::OsError> write_all(std::string_view bytes) override {
    std::lock_guard lock(mu_);
    if (write_throws) throw std::runtime_error("write fault");
    if (write_fails || hung_up_) {
      return std::unexpected(platform::os_error(platform::OsErrorKind::kBrokenPipe, "write"));
    }
    input_ += bytes;
    return {};
  }
  std::expected<void, platform::OsError> resize(std::uint16_t cols, std::uint16_t rows) override {
    std::lock_guard lock(mu_);
    if (resize_error) return std::unexpected(*resize_error);
    sizes_.emplace_back(cols, rows);
    return {};
  }
  bool program_ended() const {
    std::lock_guard lock(program->mu);
    return program->exit.has_value();
  }

  void end_session() override {
    {
      std::unique_lock lock(mu_);
      cv_.wait(lock, [&] { return !session_end_held_; });
      hung_up_ = true;
    }
    cv_.notify_all();
    std::lock_guard lock(program->mu);
    ++program->session_ends;
    if (program->exit_on_session_end && !program->exit) {
      program->end_locked(killed_by("SIGHUP"));
    }
  }

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::string> chunks_;
  bool output_ended_ = false;
  bool hung_up_ = false;
  bool session_end_held_ = false;
  std::string input_;
  std::vector<std::pair<std::uint16_t, std::uint16_t>> sizes_;
  std::optional<ConsoleCommand> command_;
};

/// Hands out FakeConsoles and keeps them for the test.
class FakeBackend final : public ConsoleBackend {
 public:
  std::optional<platform::OsError> open_error;
  /// Applied to each console before it is handed out.
  std::function<void(FakeConsole&)> prepare;

  std::expected<std::shared_ptr<Console>, platform::OsError> open(std::uint16_t cols,
                                                                  std::uint16_t rows) override {
    std::lock_guard lock(mu_);
    if (open_error) return std::unexpected(*open_error);
    auto console = std::make_shared<FakeConsole>();
    if (prepare) prepare(*console);
    opened_.push_back({cols, rows});
    consoles_.push_back(console);
    return console;
  }
  std::shared_ptr<FakeConsole> console(std::size_t i) const {
    std::lock_guard lock(mu_);
    return consoles_.at(i);
  }
  std::shared_ptr<FakeConsole> last() const {
    std::lock_guard lock(mu_);
    return consoles_.back();
  }
  std::vector<std::pair<std::uint16_t, std::uint16_t>> opened() const {
    std::lock_guard lock(mu_);
    return opened_;
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::shared_ptr<FakeConsole>> consoles_;
  std::vector<std::pair<std::uint16_t, std::uint16_t>> opened_;
};

}  // namespace kiv::pty::testing
