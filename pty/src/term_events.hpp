#pragma once
// What an attachment receives from a terminal, and where each attachment stands in the
// terminal's output.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "proto/src/messages.hpp"

namespace kiv::pty {

/// One event of an attachment: a piece of output or the program's exit.
using TermEvent = std::variant<proto::TermOutput, proto::TermExit>;

/// The largest piece of output one event carries.
inline constexpr std::size_t kOutputEventBytes = 49'152;

/// One attachment's place in its terminal's output. Every attachment reads the terminal's one
/// output buffer from its own offset, so an attachment holds no output of its own: its replay
/// and its live output are the buffer itself. It falls behind for good only once the buffer
/// has let go of a byte it had not taken yet. Guarded by the terminal's inner lock.
struct Subscriber {
  std::uint64_t id = 0;
  /// The offset of the next byte to hand out.
  std::uint64_t next = 0;
  /// Output before this offset was in the buffer at attach time: it goes out as replay.
  std::uint64_t replay_end = 0;
  /// Set once the stream is to end (detach, kill, exit): the output before it still goes out.
  std::optional<std::uint64_t> end;
  /// The exit, handed out after the last output; set together with `end`.
  std::optional<proto::TermExit> exit;

  /// Whether bytes this subscriber was still to receive have left a buffer that now starts
  /// at `buffer_start`: it cannot go on without a gap, and its stream ends.
  bool overrun(std::uint64_t buffer_start, std::uint64_t total) const {
    return next < buffer_start && next < end.value_or(total);
  }
};

/// The live subscribers of one terminal.
using Subscribers = std::vector<std::shared_ptr<Subscriber>>;

/// Ends the stream of every subscriber in `subscribers` at output offset `total` (what it has
/// not taken before it still goes out), handing `exit` to each after its output when given,
/// and empties the list.
void end_subscribers(Subscribers& subscribers, std::uint64_t total,
                     const std::optional<proto::TermExit>& exit);

/// Removes the subscribers that have been overrun (see Subscriber::overrun).
void prune_overrun_subscribers(Subscribers& subscribers, std::uint64_t buffer_start,
                               std::uint64_t total);

/// Removes every subscriber with `id`, ending its stream at `total`.
void remove_subscriber(Subscribers& subscribers, std::uint64_t id, std::uint64_t total);

}  // namespace kiv::pty
