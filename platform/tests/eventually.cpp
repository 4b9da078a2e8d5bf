/*
 * Polls a condition every 2 ms until it holds or test_patience() has passed, which allows 120 s
 * under wine and 30 s otherwise.
 */
#include "platform/tests/eventually.hpp"

#include <thread>

#include "platform/tests/os_helpers.hpp"

namespace kiv::platform {

using namespace std::chrono_literals;

std::chrono::milliseconds test_patience() { return running_under_wine() ? 120s : 30s; }

bool eventually(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + test_patience();
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

}  // namespace kiv::platform
