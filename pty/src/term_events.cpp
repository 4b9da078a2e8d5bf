#include "pty/src/term_events.hpp"

#include <algorithm>

namespace kiv::pty {

std::vector<TermEvent> split_output_events(std::string_view bytes, std::uint64_t offset,
                                           std::size_t piece_size, const std::string& term_id,
                                           bool replay) {
  std::vector<TermEvent> pieces;
  pieces.reserve((bytes.size() + piece_size - 1) / piece_size);
  for (std::size_t at = 0; at < bytes.size(); at += piece_size) {
    pieces.emplace_back(proto::TermOutput{.term_id = term_id,
                                          .offset = offset + at,
                                          .data = std::string(bytes.substr(at, piece_size)),
                                          .replay = replay});
  }
  return pieces;
}

std::uint64_t event_bytes(const TermEvent& event) {
  if (const auto* output = std::get_if<proto::TermOutput>(&event)) return output->data.size();
  return 0;
}

bool Subscriber::offer(const TermEvent& event) {
  const std::uint64_t size = event_bytes(event);
  if (queued->load() + size > byte_limit) return false;
  *queued += size;  // counted before the receiver can take it and count it out
  if (events.try_send(event) == base::TrySendResult::kSent) return true;
  *queued -= size;
  return false;
}

void broadcast_term_event(std::vector<Subscriber>& subscribers,
                          const std::vector<TermEvent>& events) {
  std::erase_if(subscribers, [&](Subscriber& subscriber) {
    for (const auto& event : events) {
      if (!subscriber.offer(event)) return true;
    }
    return false;
  });
}

void prune_closed_subscribers(std::vector<Subscriber>& subscribers) {
  std::erase_if(subscribers, [](const Subscriber& s) { return s.events.is_closed(); });
}

void remove_subscriber(std::vector<Subscriber>& subscribers, std::uint64_t id) {
  std::erase_if(subscribers, [id](const Subscriber& s) { return s.id == id; });
}

}  // namespace kiv::pty
