#include "pty/src/event_receiver.hpp"

#include <algorithm>
#include <utility>

namespace kiv::pty {

EventReceiver& EventReceiver::operator=(EventReceiver&& other) noexcept {
  if (this != &other) {
    reset();
    terminal_ = std::move(other.terminal_);
    subscriber_ = std::move(other.subscriber_);
  }
  return *this;
}

void EventReceiver::reset() {
  if (!terminal_) return;
  {
    std::lock_guard lock(terminal_->inner_mu);
    std::erase(terminal_->inner.subscribers, subscriber_);
  }
  subscriber_.reset();
  terminal_.reset();
}

std::expected<TermEvent, base::RecvError> EventReceiver::recv(std::stop_token stop) {
  return receive(std::nullopt, stop);
}

std::expected<TermEvent, base::RecvError> EventReceiver::recv_until(
    std::chrono::steady_clock::time_point deadline, std::stop_token stop) {
  return receive(deadline, stop);
}

std::expected<TermEvent, base::RecvError> EventReceiver::receive(
    std::optional<std::chrono::steady_clock::time_point> deadline, std::stop_token stop) {
  if (!terminal_) return std::unexpected(base::RecvError::kClosed);
  std::unique_lock lock(terminal_->inner_mu);
  Taken taken;
  auto ready = [&] {
    taken = take_locked();
    return taken.event || taken.ended;
  };
  auto& woken = terminal_->attachments_cv;
  if (!(deadline ? woken.wait_until(lock, stop, *deadline, ready) : woken.wait(lock, stop, ready))) {
    return std::unexpected(stop.stop_requested() ? base::RecvError::kStopped
                                                 : base::RecvError::kTimeout);
  }
  if (taken.event) return std::move(*taken.event);
  return std::unexpected(base::RecvError::kClosed);
}

std::optional<TermEvent> EventReceiver::try_recv() {
  if (!terminal_) return std::nullopt;
  std::lock_guard lock(terminal_->inner_mu);
  return take_locked().event;
}

namespace {

/// `size` bytes of the output from offset `from`: first what is saved for `subscriber`, then
/// the buffer, which starts at `start`. Lets go of what is saved before `from` + `size`.
std::string read_output(Subscriber& subscriber, const OutputBuffer& buffer, std::uint64_t start,
                        std::uint64_t from, std::size_t size) {
  std::string out;
  out.reserve(size);
  std::uint64_t at = from;
  const std::uint64_t until = from + size;
  auto& saved = subscriber.saved;
  while (at < until && at < start) {
    while (saved.front()->end() <= at) saved.pop_front();
    const SavedOutput& piece = *saved.front();
    const auto taken = static_cast<std::size_t>(std::min(until, piece.end()) - at);
    out.append(piece.bytes().substr(static_cast<std::size_t>(at - piece.offset()), taken));
    at += taken;
  }
  while (!saved.empty() && saved.front()->end() <= at) saved.pop_front();
  if (at < until) {
    out += buffer.copy_from(static_cast<std::size_t>(at - start),
                            static_cast<std::size_t>(until - at));
  }
  return out;
}

}  // namespace

EventReceiver::Taken EventReceiver::take_locked() {
  const TerminalInner& inner = terminal_->inner;
  Subscriber& subscriber = *subscriber_;
  const std::uint64_t start = inner.buffer_start();
  if (subscriber.overrun(start, inner.total)) {
    subscriber.saved.clear();
    return {.event = std::nullopt, .ended = true};
  }
  const std::uint64_t until = subscriber.end.value_or(inner.total);
  if (subscriber.next < until) {
    // A piece never mixes replayed and live output.
    const bool replay = subscriber.next < subscriber.replay_end;
    const std::uint64_t piece_end = replay ? std::min(until, subscriber.replay_end) : until;
    const auto size = static_cast<std::size_t>(
        std::min<std::uint64_t>(piece_end - subscriber.next, kOutputEventBytes));
    proto::TermOutput piece{
        .term_id = terminal_->id,
        .offset = subscriber.next,
        .data = read_output(subscriber, inner.buffer, start, subscriber.next, size),
        .replay = replay};
    subscriber.next += size;
    return {.event = TermEvent(std::move(piece)), .ended = false};
  }
  if (!subscriber.end) return {};
  if (subscriber.exit) {
    TermEvent exit(std::move(*subscriber.exit));
    subscriber.exit.reset();
    return {.event = std::move(exit), .ended = false};
  }
  return {.event = std::nullopt, .ended = true};
}

}  // namespace kiv::pty
