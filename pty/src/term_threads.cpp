#include "pty/src/term_threads.hpp"

#include <chrono>
#include <vector>

#include "base/src/contained.hpp"
#include "platform/src/clock.hpp"
#include "pty/src/launch.hpp"

namespace kiv::pty {

namespace {

constexpr auto kOutputDrainWait = std::chrono::milliseconds(500);

/// Blocks until the program ends, then reaps it. The wait holds no child lock, so that a
/// hard kill can take it meanwhile; none when the wait ended and the program still runs.
std::expected<std::optional<platform::ExitStatus>, platform::OsError> wait_and_reap(
    Terminal& terminal) {
  if (auto ended = terminal.child->wait_for_end(); !ended) return std::unexpected(ended.error());
  std::lock_guard lock(terminal.child_mu);
  return terminal.child->try_wait();
}

/// Waits for the program to end. A failed wait is logged and the program is killed, so
/// that nothing keeps running after the exit has been published.
std::pair<std::int32_t, std::string> await_program_end(Terminal& terminal, const log::Log& log) {
  for (;;) {
    auto status = wait_and_reap(terminal);
    if (!status) {
      log("error",
          {{"event", "wait_failed"}, {"term", terminal.id}, {"error", status.error().text()}});
      std::lock_guard lock(terminal.child_mu);
      (void)terminal.child->kill();
      return {-1, ""};
    }
    if (*status) return exit_code_and_signal(**status);
  }
}

/// Logs the fault that ended `task` of the terminal and kills its program: the waiter then
/// publishes the exit, and the terminal ends as one whose program was killed.
void end_after_fault(Terminal& terminal, const log::Log& log, std::string_view task,
                     std::string_view what) {
  log("error", {{"event", "terminal_failed"},
                {"term", terminal.id},
                {"task", std::string(task)},
                {"error", std::string(what)}});
  std::lock_guard lock(terminal.child_mu);
  (void)terminal.child->kill();
}

void move_output(Terminal& terminal, Console& console) {
  std::vector<char> chunk(kReadChunkBytes);
  for (;;) {
    auto read = console.read(chunk);
    if (!read || *read == 0) return;
    std::string_view bytes(chunk.data(), *read);
    bool attached = false;
    {
      std::lock_guard lock(terminal.inner_mu);
      TerminalInner& inner = terminal.inner;
      attached = !inner.subscribers.empty();
      take_output_locked(terminal, bytes);
      inner.last_output_at = platform::unix_time_ms();
    }
    // The attachments take the new output from the buffer themselves.
    if (attached) terminal.attachments_cv.notify_all();
  }
}

}  // namespace

void run_term_reader(std::shared_ptr<Terminal> terminal, std::shared_ptr<Console> console,
                     log::Log log) {
  base::run_contained(
      [&] { move_output(*terminal, *console); },
      [&](std::string_view what) { end_after_fault(*terminal, log, "read", what); });
  console.reset();
  {
    std::lock_guard lock(terminal->output_closed_mu);
    terminal->output_closed = true;
  }
  terminal->output_closed_cv.notify_all();
}

void run_term_writer(std::shared_ptr<Terminal> terminal, std::shared_ptr<Console> console,
                     base::Receiver<std::string> input, log::Log log) {
  auto write_input = [&] {
    while (auto bytes = input.recv()) {
      if (auto written = console->write_all(*bytes); !written) {
        log("warn",
            {{"event", "input_failed"}, {"term", terminal->id}, {"error", written.error().text()}});
        return;
      }
      *terminal->pending_input -= bytes->size();
    }
  };
  base::run_contained(
      write_input, [&](std::string_view what) { end_after_fault(*terminal, log, "write", what); });
}

void run_term_waiter(std::shared_ptr<Terminal> terminal, log::Log log) {
  std::pair<std::int32_t, std::string> end{-1, ""};
  base::run_contained(
      [&] { end = await_program_end(*terminal, log); },
      [&](std::string_view what) { end_after_fault(*terminal, log, "wait", what); });
  auto& [exit_code, signal] = end;
  {
    // Output the reader has handled by now reaches the subscribers before the exit.
    std::unique_lock lock(terminal->output_closed_mu);
    terminal->output_closed_cv.wait_for(lock, kOutputDrainWait,
                                        [&] { return terminal->output_closed; });
  }
  {
    std::lock_guard lock(terminal->inner_mu);
    TerminalInner& inner = terminal->inner;
    inner.exit = proto::TermExit{.term_id = terminal->id, .exit_code = exit_code, .signal = signal};
    end_subscribers(inner.subscribers, inner.total, inner.exit);
  }
  terminal->attachments_cv.notify_all();
  terminal->close_input();
  terminal->release_master();
  terminal->waiter_done.set(true);
}

}  // namespace kiv::pty
