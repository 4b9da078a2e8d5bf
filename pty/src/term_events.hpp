#pragma once
// What an attachment receives from a terminal, and the fan-out to subscribers.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/src/queue.hpp"
#include "proto/src/messages.hpp"

namespace kiv::pty {

/// One event of an attachment: a piece of output or the program's exit.
using TermEvent = std::variant<proto::TermOutput, proto::TermExit>;

/// The largest piece of output one event carries.
inline constexpr std::size_t kOutputEventBytes = 49'152;

/// The bytes of output waiting in one attachment's queue, shared by its two ends.
using QueuedBytes = std::shared_ptr<std::atomic<std::uint64_t>>;

/// The bytes an event adds to a queue: its output, or nothing for an exit.
std::uint64_t event_bytes(const TermEvent& event);

/// One attachment as the terminal sees it: its id, the sending end of its event queue, and
/// what that queue may hold in bytes.
struct Subscriber {
  std::uint64_t id = 0;
  base::Sender<TermEvent> events;
  QueuedBytes queued = std::make_shared<std::atomic<std::uint64_t>>(0);
  /// The most output bytes the queue may hold; an event past it drops the subscriber.
  std::uint64_t byte_limit = UINT64_MAX;

  /// Queues `event` without waiting, within the byte limit and the queue's room.
  bool offer(const TermEvent& event);
};

/// The receiving end of an attachment's event queue. It counts out the bytes it takes, so
/// that the terminal knows how much still waits for a slow client.
class EventReceiver {
 public:
  EventReceiver() = default;
  EventReceiver(base::Receiver<TermEvent> events, QueuedBytes queued)
      : events_(std::move(events)), queued_(std::move(queued)) {}

  std::expected<TermEvent, base::RecvError> recv(std::stop_token stop = {}) {
    return counted(events_.recv(stop));
  }
  std::expected<TermEvent, base::RecvError> recv_until(
      std::chrono::steady_clock::time_point deadline, std::stop_token stop = {}) {
    return counted(events_.recv_until(deadline, stop));
  }
  std::optional<TermEvent> try_recv() {
    auto event = events_.try_recv();
    if (event) *queued_ -= event_bytes(*event);
    return event;
  }

 private:
  std::expected<TermEvent, base::RecvError> counted(std::expected<TermEvent, base::RecvError> event) {
    if (event) *queued_ -= event_bytes(*event);
    return event;
  }

  base::Receiver<TermEvent> events_;
  QueuedBytes queued_ = std::make_shared<std::atomic<std::uint64_t>>(0);
};

/// `bytes` cut into pieces of `piece_size` bytes (the last one shorter), the first
/// starting at stream offset `offset`. No bytes give no pieces.
std::vector<TermEvent> split_output_events(std::string_view bytes, std::uint64_t offset,
                                           std::size_t piece_size, const std::string& term_id,
                                           bool replay);

/// Offers every event, in order, to every subscriber without waiting. A subscriber that
/// refuses one (queue full in events or bytes, or receiver gone) is removed and offered
/// nothing further; what it took before stays in its queue.
void broadcast_term_event(std::vector<Subscriber>& subscribers,
                          const std::vector<TermEvent>& events);

/// Removes the subscribers whose receiving end has gone.
void prune_closed_subscribers(std::vector<Subscriber>& subscribers);

/// Removes every subscriber with `id`.
void remove_subscriber(std::vector<Subscriber>& subscribers, std::uint64_t id);

}  // namespace kiv::pty
