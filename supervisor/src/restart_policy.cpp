/*
 * Turns wire limits into a policy with defaults, counts failures inside a sliding time window, and
 * computes the doubling back-off between restarts.
 */
#include "supervisor/src/restart_policy.hpp"

#include <algorithm>
#include <limits>

namespace kiv::supervisor {

RestartPolicy RestartPolicy::from(const std::optional<proto::ProcessLimits>& limits) {
  RestartPolicy policy;
  if (!limits) return policy;
  // A zero field keeps the default, so 0 cannot mean "no restarts"; memory_mb is copied as is
  // because 0 already means no limit.
  if (limits->max_restarts != 0) policy.max_restarts = limits->max_restarts;
  if (limits->restart_window_s != 0)
    policy.restart_window = std::chrono::seconds(limits->restart_window_s);
  policy.memory_limit_mb = limits->memory_mb;
  return policy;
}

std::size_t FailureWindow::record(std::chrono::steady_clock::time_point now) {
  times_.push_back(now);
  while (!times_.empty()) {
    // A clock that seems to run backwards gives an age of zero.
    const auto age = std::max(now - times_.front(), std::chrono::steady_clock::duration::zero());
    if (age <= window_) break;
    times_.pop_front();
  }
  return times_.size();
}

std::chrono::nanoseconds backoff_delay(std::chrono::nanoseconds base, std::size_t failures) {
  // Example: base 500 ms with 3 failures gives exponent 2, factor 4 and 2 s; 7 failures give 32 s,
  // cut to 30 s.
  const std::size_t exponent = std::min<std::size_t>(failures == 0 ? 0 : failures - 1, 16);
  const auto factor = std::int64_t{1} << exponent;
  const std::int64_t ticks = base.count();
  const std::int64_t max = std::numeric_limits<std::int64_t>::max();
  // Saturates at the largest count when the scaled base would not fit, instead of overflowing.
  const std::int64_t scaled = ticks > max / factor ? max : ticks * factor;
  return std::min(std::chrono::nanoseconds(scaled), std::chrono::nanoseconds(kMaxBackoff));
}

}  // namespace kiv::supervisor
