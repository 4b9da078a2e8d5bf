/*
 * Windows read_input_until. A missing standard-input handle reads as ended. A console is read
 * through its key events, waiting on its handle. Any other input, such as a pipe, cannot be waited
 * on, so it is tried again every 10 ms by sleeping until the deadline.
 */
#include "platform/src/console_input.hpp"

#include <algorithm>
#include <thread>

#include "platform/src/console_win32.hpp"
#include "platform/src/wait_win32.hpp"

namespace kiv::platform {

namespace {

// An anonymous pipe cannot be waited on: how often an empty one is looked at again.
constexpr auto kPipePollInterval = std::chrono::milliseconds(10);

bool passed(std::optional<std::chrono::steady_clock::time_point> deadline) {
  return deadline && std::chrono::steady_clock::now() >= *deadline;
}

}  // namespace

std::expected<InputRead, OsError> read_input_until(
    std::span<char> into, std::optional<std::chrono::steady_clock::time_point> deadline) {
  const HANDLE input = std_handle(StdStream::kIn);
  if (input == nullptr || input == INVALID_HANDLE_VALUE) return InputRead{.ended = true};
  if (is_console_handle(input)) {
    // console_has_text discards events without text, so an event that only woke the wait, such as
    // a key release, is dropped on the next pass.
    for (;;) {
      auto has_text = console_has_text(input);
      if (!has_text) return std::unexpected(has_text.error());
      if (*has_text) {
        auto n = read_console_text(input, into);
        if (!n) return std::unexpected(n.error());
        return InputRead{.size = *n};
      }
      // A console input handle is signaled while it holds events, key releases included.
      auto ready = wait_any({input}, deadline);
      if (!ready) return std::unexpected(ready.error());
      // A false result from wait_any means the deadline passed with no event.
      if (!*ready) return InputRead{};
    }
  }
  for (;;) {
    bool ended = false;
    auto n = read_available(input, into, ended);
    if (!n) return std::unexpected(n.error());
    // Bytes and the end are reported together in one InputRead.
    if (*n > 0 || ended) return InputRead{.size = *n, .ended = ended};
    if (passed(deadline)) return InputRead{};
    auto next = std::chrono::steady_clock::now() + kPipePollInterval;
    // With 4 ms left, the sleep lasts 4 ms, not 10, so the deadline is kept.
    if (deadline) next = std::min(next, *deadline);
    std::this_thread::sleep_until(next);
  }
}

}  // namespace kiv::platform
