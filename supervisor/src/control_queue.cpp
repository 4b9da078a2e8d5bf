#include "supervisor/src/control_queue.hpp"

#include <chrono>

namespace kiv::supervisor {

StopSender::~StopSender() {
  if (!wake_) return;  // moved from
  // The task must notice that no sender is left.
  tx_.reset();
  wake_->signal();
}

bool StopSender::send(StopRequest request) const {
  if (tx_.try_send(std::move(request)) != base::TrySendResult::kSent) return false;
  wake_->signal();
  return true;
}

std::optional<Stop> StopReceiver::take() {
  // Lower the flag before looking: a request queued after this look raises it again.
  wake_->clear();
  auto item = rx_.recv_until(std::chrono::steady_clock::now());
  if (item) return Stop{std::move(*item)};
  if (item.error() == base::RecvError::kClosed) return Stop{};
  return std::nullopt;
}

std::expected<std::pair<StopSender, StopReceiver>, platform::OsError> make_control_queue() {
  auto wake = platform::Wakeup::create();
  if (!wake) return std::unexpected(wake.error());
  auto shared = std::make_shared<const platform::Wakeup>(std::move(*wake));
  auto [tx, rx] = base::make_queue<StopRequest>(0);
  return std::pair{StopSender(std::move(tx), shared), StopReceiver(std::move(rx), shared)};
}

}  // namespace kiv::supervisor
