#pragma once
// Terminal: one program on a pseudo console with its output, attachments and exit.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/src/queue.hpp"
#include "base/src/watch.hpp"
#include "proto/src/messages.hpp"
#include "pty/src/output_buffer.hpp"
#include "pty/src/pseudo_console.hpp"
#include "pty/src/term_events.hpp"

namespace kiv::pty {

/// What changes with output, attachments and exit; guarded by `Terminal::inner_mu`.
struct TerminalInner {
  explicit TerminalInner(std::uint64_t buffer_limit);

  OutputBuffer buffer;
  std::uint64_t total = 0;  // every byte ever read: the output end offset
  Subscribers subscribers;
  std::optional<proto::TermExit> exit;  // set once, by the waiter
  std::uint32_t cols = 80;              // the size last asked for, not clamped
  std::uint32_t rows = 24;
  std::int64_t last_output_at = 0;  // Unix ms of the last read; 0 before any
  bool removed = false;             // taken out of the host by a kill

  /// The offset of the oldest byte the buffer holds.
  std::uint64_t buffer_start() const { return total - buffer.size(); }
};

/// One terminal, shared by the host's map, its three threads and calls in flight. Each
/// lock guards only its own member; no code holds two of them at once.
struct Terminal {
  std::string id;
  std::string title;
  std::vector<std::string> argv;
  std::string cwd;
  std::int64_t created_at = 0;
  platform::ProcessId pid = 0;  // 0 when the system gives none
  /// How far past its buffer output is kept for attachments that lag (TermLimits::lag_room),
  /// and the budget it is counted in (empty: not counted).
  std::uint64_t lag_room = 0;
  std::shared_ptr<base::ByteBudget> client_memory;

  /// True once the waiter is done: the exit published (inner.exit), the input closed and the
  /// console let go. For waiting only: whether the terminal has exited is inner.exit alone.
  base::Watch<bool> waiter_done{false};

  std::mutex inner_mu;
  TerminalInner inner;
  /// Wakes the attachments waiting under inner_mu: new output, or a stream that ends.
  std::condition_variable_any attachments_cv;

  /// Input for the writer thread; empty once the terminal has exited or been killed.
  std::mutex input_mu;
  base::Sender<std::string> input;
  /// Input bytes queued and not yet written into the console (the writer counts them out).
  std::shared_ptr<std::atomic<std::uint64_t>> pending_input =
      std::make_shared<std::atomic<std::uint64_t>>(0);

  /// The console's master side; null once released (hang-up, exit, kill).
  std::mutex master_mu;
  std::shared_ptr<Console> master;

  /// Set before the threads start and never replaced. Its calls go under child_mu, but for
  /// the waiter's blocking wait_for_end, which must not keep a hard kill out.
  std::mutex child_mu;
  std::unique_ptr<ConsoleProgram> child;

  /// Set by the reader at the end of output.
  std::mutex output_closed_mu;
  std::condition_variable output_closed_cv;
  bool output_closed = false;

  explicit Terminal(std::uint64_t buffer_limit) : inner(buffer_limit) {}

  /// Takes the master side out and hangs it up, if still there.
  void release_master();
  /// Drops the input queue's sending end, if still there; the writer thread then ends.
  void close_input();
};

/// Takes `bytes` of new output into the buffer; the caller holds `inner_mu`. Output the buffer
/// lets go of while subscribers within reach (lag_room past the buffer, or their replay)
/// have not taken it is saved for them; the subscribers it cannot be saved for are dropped.
void take_output_locked(Terminal& terminal, std::string_view bytes);

/// A new attachment's place in the output.
struct Subscription {
  std::shared_ptr<Subscriber> subscriber;
  std::uint64_t replay_from = 0;  // the first byte it is given
  std::uint64_t lost = 0;         // bytes it asked for that the buffer no longer holds
};

/// Subscribes `id` to the output from offset `from` on: what the buffer still holds of it
/// is replayed, then the live output follows. On a terminal that has exited it gets the
/// replay and the exit. The caller holds `inner_mu`.
Subscription subscribe_locked(Terminal& terminal, std::uint64_t id, std::uint64_t from);

/// Whether the waiter has published the terminal's exit, read under `inner_mu`: the state a
/// listing shows, so that a terminal listed as exited never counts as running.
bool term_has_exited(Terminal& terminal);

/// The terminal as clients see it, taking its inner lock.
proto::TermInfo snapshot_term(Terminal& terminal);

/// `snapshot_term` for a caller that holds `inner_mu`.
proto::TermInfo snapshot_term_locked(Terminal& terminal);

}  // namespace kiv::pty
