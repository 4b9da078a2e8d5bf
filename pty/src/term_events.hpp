#pragma once
// What an attachment receives from a terminal, and the fan-out to subscribers.

#include <cstddef>
#include <cstdint>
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

/// One attachment as the terminal sees it: its id and the sending end of its event queue.
struct Subscriber {
  std::uint64_t id = 0;
  base::Sender<TermEvent> events;
};

/// `bytes` cut into pieces of `piece_size` bytes (the last one shorter), the first
/// starting at stream offset `offset`. No bytes give no pieces.
std::vector<TermEvent> split_output_events(std::string_view bytes, std::uint64_t offset,
                                           std::size_t piece_size, const std::string& term_id,
                                           bool replay);

/// Offers every event, in order, to every subscriber without waiting. A subscriber that
/// refuses one (queue full or receiver gone) is removed and offered nothing further; what it
/// took before stays in its queue.
void broadcast_term_event(std::vector<Subscriber>& subscribers,
                          const std::vector<TermEvent>& events);

/// Removes the subscribers whose receiving end has gone.
void prune_closed_subscribers(std::vector<Subscriber>& subscribers);

/// Removes every subscriber with `id`.
void remove_subscriber(std::vector<Subscriber>& subscribers, std::uint64_t id);

}  // namespace kiv::pty
