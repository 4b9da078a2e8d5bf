#include "pty/src/term_threads.hpp"

#include <chrono>
#include <vector>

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

}  // namespace

void run_term_reader(std::shared_ptr<Terminal> terminal, std::shared_ptr<Console> console) {
  std::vector<char> chunk(kReadChunkBytes);
  for (;;) {
    auto read = console->read(chunk);
    if (!read || *read == 0) break;
    std::string_view bytes(chunk.data(), *read);
    bool attached = false;
    {
      std::lock_guard lock(terminal->inner_mu);
      TerminalInner& inner = terminal->inner;
      attached = !inner.subscribers.empty();
      take_output_locked(*terminal, bytes);
      inner.last_output_at = platform::unix_time_ms();
    }
    // The attachments take the new output from the buffer themselves.
    if (attached) terminal->attachments_cv.notify_all();
  }
  console.reset();
  {
    std::lock_guard lock(terminal->output_closed_mu);
    terminal->output_closed = true;
  }
  terminal->output_closed_cv.notify_all();
}

void run_term_writer(std::string term_id, std::shared_ptr<Console> console,
                     base::Receiver<std::string> input,
                     std::shared_ptr<std::atomic<std::uint64_t>> pending, log::Log log) {
  while (auto bytes = input.recv()) {
    if (auto written = console->write_all(*bytes); !written) {
      log("warn",
          {{"event", "input_failed"}, {"term", term_id}, {"error", written.error().text()}});
      return;
    }
    *pending -= bytes->size();
  }
}

void run_term_waiter(std::shared_ptr<Terminal> terminal, log::Log log) {
  auto [exit_code, signal] = await_program_end(*terminal, log);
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
