#include "pty/src/term_threads.hpp"

#include <chrono>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "platform/src/clock.hpp"
#include "pty/src/launch.hpp"
#include "pty/src/pty_log.hpp"

namespace kiv::pty {

namespace {

constexpr auto kWaitPollPeriod = std::chrono::milliseconds(20);
constexpr auto kOutputDrainWait = std::chrono::milliseconds(500);

/// Try-waits until the program ends. A failed try-wait is logged and the program is killed
/// so that nothing keeps running after the exit has been published.
std::pair<std::int32_t, std::string> await_program_end(Terminal& terminal) {
  for (;;) {
    std::expected<std::optional<ProgramExit>, std::string> status;
    {
      std::lock_guard lock(terminal.child_mu);
      status = terminal.child->try_wait();
    }
    if (!status) {
      log_pty_line(fmt::format("term={} wait failed: {}", terminal.id, status.error()));
      std::lock_guard lock(terminal.child_mu);
      (void)terminal.child->kill();
      return {-1, ""};
    }
    if (*status) return exit_code_and_signal(**status);
    std::this_thread::sleep_for(kWaitPollPeriod);
  }
}

}  // namespace

void run_term_reader(std::shared_ptr<Terminal> terminal, std::shared_ptr<Console> console) {
  std::vector<char> chunk(kReadChunkBytes);
  for (;;) {
    auto read = console->read(chunk);
    if (!read || *read == 0) break;
    std::string_view bytes(chunk.data(), *read);
    std::lock_guard lock(terminal->inner_mu);
    TerminalInner& inner = terminal->inner;
    std::uint64_t offset = inner.total;
    inner.total += bytes.size();
    inner.buffer.append(bytes);
    inner.last_output_at = platform::unix_time_ms();
    if (!inner.subscribers.empty()) {
      broadcast_term_event(inner.subscribers,
                           split_output_events(bytes, offset, kOutputEventBytes, terminal->id,
                                               /*replay=*/false));
    }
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
                     std::shared_ptr<std::atomic<std::uint64_t>> pending) {
  while (auto bytes = input.recv()) {
    if (auto written = console->write_all(*bytes); !written) {
      log_pty_line(fmt::format("term={} input failed: {}", term_id, written.error()));
      return;
    }
    *pending -= bytes->size();
  }
}

void run_term_waiter(std::shared_ptr<Terminal> terminal) {
  auto [exit_code, signal] = await_program_end(*terminal);
  {
    // Output the reader has handled by now reaches the subscribers before the exit.
    std::unique_lock lock(terminal->output_closed_mu);
    terminal->output_closed_cv.wait_for(lock, kOutputDrainWait,
                                        [&] { return terminal->output_closed; });
  }
  {
    std::lock_guard lock(terminal->inner_mu);
    proto::TermExit exit{.term_id = terminal->id, .exit_code = exit_code, .signal = signal};
    for (auto& subscriber : std::exchange(terminal->inner.subscribers, {})) {
      (void)subscriber.events.try_send(exit);
    }
    terminal->inner.exit = std::move(exit);
  }
  terminal->close_input();
  terminal->release_master();
  terminal->exited.set(true);
}

}  // namespace kiv::pty
