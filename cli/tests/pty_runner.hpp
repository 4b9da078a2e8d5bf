#pragma once
// PtyRunner: a program on a pseudo terminal of its own, driven like a user at a console:
// type keys, resize the window, read the screen, all with deadlines.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/src/pty.hpp"
#include "platform/src/spawn.hpp"

namespace kiv::cli {

using namespace std::chrono_literals;

/// How long a console test waits for what it expects. Generous: a loaded two-core machine
/// running the suite eight at a time takes ten seconds to push a flood of output through.
inline constexpr std::chrono::milliseconds kConsoleDeadline = 60s;

/// One program started on a new pseudo terminal; everything it writes is collected.
class PtyRunner {
 public:
  explicit PtyRunner(const std::vector<std::string>& argv, platform::PtySize size = {80, 24}) {
    auto pty = platform::Pty::open(size);
    if (!pty) {
      ADD_FAILURE() << pty.error().text();
      return;
    }
    pty_ = std::move(*pty);
    auto child = pty_->start(argv, "", {});
    if (!child) {
      ADD_FAILURE() << child.error().text();
      return;
    }
    child_.emplace(std::move(*child));
    reader_ = std::jthread([this] { collect(); });
  }

  ~PtyRunner() {
    hold_output(false);
    if (child_ && !child_->reaped()) (void)child_->kill();
    if (pty_) pty_->end_io();
  }

  PtyRunner(const PtyRunner&) = delete;
  PtyRunner& operator=(const PtyRunner&) = delete;

  /// Everything written to the terminal so far.
  std::string screen() const {
    std::lock_guard lock(mu_);
    return screen_;
  }

  /// Waits until the screen holds `text` at or after byte `from`; false after `limit`.
  bool wait_for(std::string_view text, std::size_t from = 0,
                std::chrono::milliseconds limit = kConsoleDeadline) const {
    std::unique_lock lock(mu_);
    std::size_t start = from;
    return grew_.wait_for(lock, limit, [&] {
      if (screen_.find(text, start) != std::string::npos) return true;
      // Only the new bytes (and a partial match's head) need a look next time.
      if (screen_.size() > start + text.size()) start = screen_.size() - text.size();
      return ended_;
    }) && screen_.find(text, from) != std::string::npos;
  }

  /// Bytes written so far: a mark for wait_for's `from`.
  std::size_t mark() const {
    std::lock_guard lock(mu_);
    return screen_.size();
  }

  void type(std::string_view keys) {
    if (!pty_) return;
    auto written = pty_->write_all(keys);
    EXPECT_TRUE(written.has_value()) << written.error().text();
  }

  void resize(std::uint16_t cols, std::uint16_t rows) {
    if (!pty_) return;
    auto done = pty_->resize({cols, rows});
    EXPECT_TRUE(done.has_value()) << done.error().text();
  }

  /// While held, nothing is read from the terminal: the program's writes block once the
  /// terminal's own buffer is full, like a console that cannot keep up.
  void hold_output(bool held) {
    {
      std::lock_guard lock(mu_);
      held_ = held;
    }
    released_.notify_all();
  }

  /// The program's exit code (-1 when a signal ended it), once all it wrote is on the
  /// screen; none after `limit`.
  std::optional<int> wait_exit(std::chrono::milliseconds limit = kConsoleDeadline) {
    if (!child_) return std::nullopt;
    auto ready = child_->wait_event(nullptr, std::chrono::steady_clock::now() + limit);
    if (!ready || !ready->exited) return std::nullopt;
    auto status = child_->try_wait();
    if (!status || !*status) return std::nullopt;
    // What it wrote last may still be on its way to the screen.
    {
      std::unique_lock lock(mu_);
      grew_.wait_for(lock, limit, [this] { return ended_; });
    }
    return static_cast<int>((*status)->code);  // -1 when a signal ended it
  }

 private:
  void collect() {
    char buffer[65536];
    for (;;) {
      {
        std::unique_lock lock(mu_);
        released_.wait(lock, [this] { return !held_; });
      }
      auto n = pty_->read(buffer);
      std::lock_guard lock(mu_);
      if (!n || *n == 0) {
        ended_ = true;
        grew_.notify_all();
        return;
      }
      screen_.append(buffer, *n);
      grew_.notify_all();
    }
  }

  std::unique_ptr<platform::Pty> pty_;
  std::optional<platform::Child> child_;
  mutable std::mutex mu_;
  mutable std::condition_variable grew_;
  std::condition_variable released_;
  bool held_ = false;
  std::string screen_;
  bool ended_ = false;
  std::jthread reader_;
};

}  // namespace kiv::cli
