/*
 * EventReceiver pulls one attachment's events from a shared terminal, always under the terminal's
 * inner lock. recv, recv_until and recv_into all go through receive, which waits on the terminal's
 * attachments condition variable with take_locked as its predicate, while try_recv calls
 * take_locked once without waiting. take_locked compares the subscriber's cursor `next` with the
 * buffer start and total, cuts output pieces with read_output (saved pieces first, then the ring
 * buffer), and once the stream has an end yields the exit event once and then kEnded. reset
 * removes the subscriber from the terminal's list under the same lock.
 */
#include "pty/src/event_receiver.hpp"

#include <algorithm>
#include <utility>

namespace kiv::pty {

EventReceiver& EventReceiver::operator=(EventReceiver&& other) noexcept {
  if (this != &other) {
    // Detach first, so the attachment this receiver held leaves its terminal's subscribers. The
    // moved-from pointers of `other` are left empty, so its later reset returns at once.
    reset();
    terminal_ = std::move(other.terminal_);
    subscriber_ = std::move(other.subscriber_);
  }
  return *this;
}

void EventReceiver::reset() {
  // A default-constructed or moved-from receiver has no terminal, so reset does nothing for it,
  // and a second call does nothing either.
  if (!terminal_) return;
  {
    std::lock_guard lock(terminal_->inner_mu);
    // Removes every entry equal to this subscriber pointer, under the lock the producers also
    // take.
    std::erase(terminal_->inner.subscribers, subscriber_);
  }
  subscriber_.reset();
  // The terminal goes last because the lock used above lives in it; the guard's scope has already
  // ended here.
  terminal_.reset();
}

std::expected<TermEvent, base::RecvError> EventReceiver::recv(std::stop_token stop) {
  TermEvent event;
  if (auto received = receive(event, std::nullopt, stop); !received) {
    return std::unexpected(received.error());
  }
  return event;
}

std::expected<TermEvent, base::RecvError> EventReceiver::recv_until(
    std::chrono::steady_clock::time_point deadline, std::stop_token stop) {
  TermEvent event;
  if (auto received = receive(event, deadline, stop); !received) {
    return std::unexpected(received.error());
  }
  return event;
}

std::expected<void, base::RecvError> EventReceiver::recv_into(TermEvent& event,
                                                              std::stop_token stop) {
  return receive(event, std::nullopt, stop);
}

std::expected<void, base::RecvError> EventReceiver::receive(
    TermEvent& into, std::optional<std::chrono::steady_clock::time_point> deadline,
    std::stop_token stop) {
  if (!terminal_) return std::unexpected(base::RecvError::kClosed);
  std::unique_lock lock(terminal_->inner_mu);
  Taken taken = Taken::kNothingYet;
  // The wait runs this once before blocking and again on every wakeup. It records what was taken,
  // so the code after the wait can tell an event from the end.
  auto ready = [&] {
    taken = take_locked(into);
    return taken != Taken::kNothingYet;
  };
  auto& woken = terminal_->attachments_cv;
  // The stop-token waits return the predicate's last result, so false means nothing was ready when
  // the stop was requested or the deadline passed.
  if (!(deadline ? woken.wait_until(lock, stop, *deadline, ready)
                 : woken.wait(lock, stop, ready))) {
    // Stop is checked first, so a stop that comes together with the deadline reports kStopped.
    return std::unexpected(stop.stop_requested() ? base::RecvError::kStopped
                                                 : base::RecvError::kTimeout);
  }
  if (taken == Taken::kEvent) return {};
  // The predicate returns true only for kEvent or kEnded, so reaching here means the stream has
  // ended.
  return std::unexpected(base::RecvError::kClosed);
}

std::expected<TermEvent, base::RecvError> EventReceiver::try_recv() {
  if (!terminal_) return std::unexpected(base::RecvError::kClosed);
  TermEvent event;
  std::lock_guard lock(terminal_->inner_mu);
  switch (take_locked(event)) {
    case Taken::kEvent: return event;
    // While the stream is live but empty, try_recv reports kTimeout rather than blocking.
    case Taken::kNothingYet: return std::unexpected(base::RecvError::kTimeout);
    case Taken::kEnded: break;
  }
  return std::unexpected(base::RecvError::kClosed);
}

namespace {

/// Appends `size` bytes of the output from offset `from` to `out`: first what is saved for
/// `subscriber`, then the buffer, which starts at `start`. Lets go of what is saved before
/// `from` + `size`. The subscriber is not overrun: what it takes before `start` is saved.
void read_output(Subscriber& subscriber, const OutputBuffer& buffer, std::uint64_t start,
                 std::uint64_t from, std::size_t size, std::string& out) {
  out.reserve(out.size() + size);
  std::uint64_t at = from;
  const std::uint64_t until = from + size;
  auto& saved = subscriber.saved;
  // Output below `start` lives only in the saved pieces. For example, with start 1000, from 990
  // and size 20, a saved piece [980,1000) gives bytes 10..19 of that piece, `at` becomes 1000, and
  // the buffer gives the last 10 from position 0.
  while (at < until && at < start) {
    while (saved.front()->end() <= at) saved.pop_front();
    const SavedOutput& piece = *saved.front();
    const auto taken = static_cast<std::size_t>(std::min(until, piece.end()) - at);
    out.append(piece.bytes().substr(static_cast<std::size_t>(at - piece.offset()), taken));
    at += taken;
  }
  while (!saved.empty() && saved.front()->end() <= at) saved.pop_front();
  if (at < until) {
    buffer.append_to(out, static_cast<std::size_t>(at - start),
                     static_cast<std::size_t>(until - at));
  }
}

}  // namespace

EventReceiver::Taken EventReceiver::take_locked(TermEvent& into) {
  const TerminalInner& inner = terminal_->inner;
  Subscriber& subscriber = *subscriber_;
  const std::uint64_t start = inner.buffer_start();
  // When the buffer has let go of output this subscriber had not taken, its saved pieces are
  // dropped and the stream ends without a gap.
  if (subscriber.overrun(start, inner.total)) {
    subscriber.saved.clear();
    return Taken::kEnded;
  }
  // A stream that has been given an end stops there; otherwise it runs to all output written so
  // far.
  const std::uint64_t until = subscriber.end.value_or(inner.total);
  if (subscriber.next < until) {
    // A piece never mixes replayed and live output.
    const bool replay = subscriber.next < subscriber.replay_end;
    // For example, with next 100, replay_end 150 and until 400, this piece ends at 150 with replay
    // true, and the next call starts a live piece at 150.
    const std::uint64_t piece_end = replay ? std::min(until, subscriber.replay_end) : until;
    const auto size = static_cast<std::size_t>(
        std::min<std::uint64_t>(piece_end - subscriber.next, kOutputEventBytes));
    // Written into the piece `into` holds, if any, to use its room again.
    auto* piece = std::get_if<proto::TermOutput>(&into);
    // Reuses the TermOutput already in `into`, whose data keeps its capacity after the clear
    // below; any other alternative is replaced.
    if (piece == nullptr) piece = &into.emplace<proto::TermOutput>();
    piece->term_id = terminal_->id;
    piece->offset = subscriber.next;
    piece->replay = replay;
    piece->data.clear();
    read_output(subscriber, inner.buffer, start, subscriber.next, size, piece->data);
    subscriber.next += size;
    return Taken::kEvent;
  }
  // Caught up and not ended yet, so the wait goes on.
  if (!subscriber.end) return Taken::kNothingYet;
  subscriber.saved.clear();  // what was saved past its end
  // The exit is moved out and reset, so it is yielded once; the next call reaches kEnded.
  if (subscriber.exit) {
    into = std::move(*subscriber.exit);
    subscriber.exit.reset();
    return Taken::kEvent;
  }
  return Taken::kEnded;
}

}  // namespace kiv::pty
