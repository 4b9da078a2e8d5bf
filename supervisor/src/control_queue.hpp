#pragma once
// The control queue of one supervised process: stop requests from callers to its task.

#include <expected>
#include <memory>
#include <optional>
#include <utility>
#include <variant>

#include "base/src/oneshot.hpp"
#include "base/src/queue.hpp"
#include "platform/src/os_error.hpp"
#include "platform/src/wakeup.hpp"

namespace kiv::supervisor {

/// A request to stop: the task acknowledges through `ack` once the child is gone.
/// Discarding the request unacknowledged also ends the requester's wait.
struct StopRequest {
  base::OneShotSender<std::monostate> ack;
};

/// A stop the task has to carry out: a request to acknowledge, or none when every
/// sending end of the queue is gone.
struct Stop {
  std::optional<StopRequest> request;
};

/// The sending end, held by the process entry. Each send raises the task's wake-up flag.
class StopSender {
 public:
  StopSender(base::Sender<StopRequest> tx, std::shared_ptr<const platform::Wakeup> wake)
      : tx_(std::move(tx)), wake_(std::move(wake)) {}
  StopSender(StopSender&&) noexcept = default;
  StopSender& operator=(StopSender&&) noexcept = default;
  ~StopSender();

  /// Queues `request`; false when the task has already ended (the request is dropped).
  bool send(StopRequest request) const;

 private:
  mutable base::Sender<StopRequest> tx_;
  std::shared_ptr<const platform::Wakeup> wake_;
};

/// The receiving end, owned by the supervision task. Dropping it discards the queued
/// requests, which ends their requesters' waits.
class StopReceiver {
 public:
  StopReceiver(base::Receiver<StopRequest> rx, std::shared_ptr<const platform::Wakeup> wake)
      : rx_(std::move(rx)), wake_(std::move(wake)) {}

  /// The flag that is raised when a request may be waiting.
  const platform::Wakeup& wakeup() const { return *wake_; }
  /// Takes a stop without waiting; none when nothing is queued.
  std::optional<Stop> take();

 private:
  base::Receiver<StopRequest> rx_;
  std::shared_ptr<const platform::Wakeup> wake_;
};

/// Makes an unbounded control queue; fails only when no wake-up flag can be made.
std::expected<std::pair<StopSender, StopReceiver>, platform::OsError> make_control_queue();

}  // namespace kiv::supervisor
