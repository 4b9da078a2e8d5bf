/*
 * Wraps a Windows manual-reset event as a wakeup flag. create makes it unset, signal sets it and
 * clear resets it. is_signaled polls it without blocking, and wait_until blocks until it is set or
 * the deadline passes.
 */
#include "platform/src/wakeup.hpp"

#include "platform/src/handle_win32.hpp"
#include "platform/src/os_error_win32.hpp"
#include "platform/src/wait_win32.hpp"

namespace kiv::platform {

std::expected<Wakeup, OsError> Wakeup::create() {
  // A manual-reset event stays set until cleared: level-triggered, like the flag.
  OsHandle handle = adopt_handle(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!handle) return std::unexpected(last_os_error("create event"));
  return Wakeup(std::move(handle));
}

void Wakeup::signal() const { ::SetEvent(handle_of(handle_)); }

void Wakeup::clear() const { ::ResetEvent(handle_of(handle_)); }

bool Wakeup::is_signaled() const {
  return ::WaitForSingleObject(handle_of(handle_), 0) == WAIT_OBJECT_0;
}

std::expected<bool, OsError> Wakeup::wait_until(
    std::chrono::steady_clock::time_point deadline) const {
  auto ready = wait_any({handle_of(handle_)}, deadline);
  if (!ready) return std::unexpected(ready.error());
  // The event counts as set when wait_any's result holds a value; an empty result gives false.
  return ready->has_value();
}

}  // namespace kiv::platform
