#pragma once
// next_tick: the schedule of a periodic timer that skips the ticks it missed.

#include <chrono>

namespace kiv::dashboard {

/// The tick after `due` on the schedule `due + k * period`: the first one later than `now`.
/// A late tick therefore fires once, and the ones it overran are skipped, not made up.
inline std::chrono::steady_clock::time_point next_tick(std::chrono::steady_clock::time_point due,
                                                       std::chrono::steady_clock::duration period,
                                                       std::chrono::steady_clock::time_point now) {
  due += period;
  if (due <= now) due += ((now - due) / period + 1) * period;
  return due;
}

}  // namespace kiv::dashboard
