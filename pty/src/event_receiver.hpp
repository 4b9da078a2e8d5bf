#pragma once
// EventReceiver: the receiving end of one attachment.

#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <stop_token>

#include "base/src/queue.hpp"
#include "pty/src/term_events.hpp"
#include "pty/src/terminal.hpp"

namespace kiv::pty {

/// The events of one attachment, in order: the replay and the live output as pieces of at
/// most kOutputEventBytes taken from the terminal's buffer at the attachment's own offset,
/// then the exit when the stream ends with one, then the end (kClosed). The stream ends
/// early, without a gap, when the buffer has let go of output this attachment had not taken
/// yet. Destroying the receiver detaches it. One thread at a time may receive.
class EventReceiver {
 public:
  EventReceiver() = default;
  EventReceiver(std::shared_ptr<Terminal> terminal, std::shared_ptr<Subscriber> subscriber)
      : terminal_(std::move(terminal)), subscriber_(std::move(subscriber)) {}
  EventReceiver(EventReceiver&&) noexcept = default;
  EventReceiver& operator=(EventReceiver&& other) noexcept;
  EventReceiver(const EventReceiver&) = delete;
  EventReceiver& operator=(const EventReceiver&) = delete;
  ~EventReceiver() { reset(); }

  /// The next event, waiting for it.
  std::expected<TermEvent, base::RecvError> recv(std::stop_token stop = {});
  /// The next event, waiting for it until `deadline`.
  std::expected<TermEvent, base::RecvError> recv_until(
      std::chrono::steady_clock::time_point deadline, std::stop_token stop = {});
  /// The next event when one is ready, without waiting: kTimeout while none is yet, kClosed
  /// once the stream has ended.
  std::expected<TermEvent, base::RecvError> try_recv();
  /// The next event into `event`, waiting for it. A piece of output is written into the room
  /// of the piece `event` holds, so a receiver that passes the same event every time
  /// allocates nothing for its pieces once that room has grown.
  std::expected<void, base::RecvError> recv_into(TermEvent& event, std::stop_token stop = {});

  /// Gives up the attachment: it leaves the terminal's subscribers.
  void reset();

 private:
  /// What the stream held for its receiver.
  enum class Taken {
    kEvent,       // the next event, written into the one given
    kNothingYet,  // nothing for now; the event given is left as it was
    kEnded,       // nothing more will come
  };
  /// Takes what the stream holds now; the caller holds the terminal's inner lock.
  Taken take_locked(TermEvent& into);
  /// Every receive; no deadline waits as long as it takes.
  std::expected<void, base::RecvError> receive(
      TermEvent& into, std::optional<std::chrono::steady_clock::time_point> deadline,
      std::stop_token stop);

  std::shared_ptr<Terminal> terminal_;  // empty for a receiver that has none
  std::shared_ptr<Subscriber> subscriber_;
};

}  // namespace kiv::pty
