#pragma once
// eventually: how a test waits for what another thread or process does, polling with a deadline.

#include <chrono>
#include <functional>

namespace kiv::platform {

/// How long a test waits for something that should happen soon before it counts as never:
/// 30 s, and 120 s under wine, where starting a process or a console takes seconds on a busy
/// machine. Only a failing test waits that long.
std::chrono::milliseconds test_patience();

/// Polls `done` every few milliseconds until it holds (true) or test_patience() passes (false).
bool eventually(const std::function<bool()>& done);

}  // namespace kiv::platform
