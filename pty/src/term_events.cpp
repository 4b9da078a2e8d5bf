/*
 * Ends or removes subscriber streams. Each subscriber that is ended gets the output offset where
 * its stream stops, and the exit when one is given.
 */
#include "pty/src/term_events.hpp"

namespace kiv::pty {

void end_subscribers(Subscribers& subscribers, std::uint64_t total,
                     const std::optional<proto::TermExit>& exit) {
  for (auto& subscriber : subscribers) {
    subscriber->end = total;
    subscriber->exit = exit;
  }
  subscribers.clear();
}

void remove_subscriber(Subscribers& subscribers, std::uint64_t id, std::uint64_t total) {
  // A removed subscriber still drains its untaken output up to `end`.
  std::erase_if(subscribers, [&](const std::shared_ptr<Subscriber>& subscriber) {
    if (subscriber->id != id) return false;
    subscriber->end = total;
    return true;
  });
}

}  // namespace kiv::pty
