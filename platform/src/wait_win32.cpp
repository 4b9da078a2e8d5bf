#include "platform/src/wait_win32.hpp"

#include <vector>

#include "platform/src/os_error_win32.hpp"

namespace kiv::platform {

namespace {

/// Milliseconds from now to `deadline`, rounded up so a wait never ends early.
DWORD timeout_ms(std::optional<std::chrono::steady_clock::time_point> deadline) {
  if (!deadline) return INFINITE;
  const auto left = *deadline - std::chrono::steady_clock::now();
  if (left <= std::chrono::steady_clock::duration::zero()) return 0;
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  // INFINITE is 0xFFFFFFFF: stay below it, a longer wait goes round again.
  return ms >= INFINITE ? INFINITE - 1 : static_cast<DWORD>(ms);
}

}  // namespace

std::expected<std::optional<std::size_t>, OsError> wait_any(
    std::initializer_list<HANDLE> objects,
    std::optional<std::chrono::steady_clock::time_point> deadline) {
  const std::vector<HANDLE> handles(objects);
  for (;;) {
    const DWORD rc = ::WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(),
                                              FALSE, timeout_ms(deadline));
    if (rc < WAIT_OBJECT_0 + handles.size()) return std::optional<std::size_t>(rc - WAIT_OBJECT_0);
    if (rc >= WAIT_ABANDONED_0 && rc < WAIT_ABANDONED_0 + handles.size()) {
      return std::optional<std::size_t>(rc - WAIT_ABANDONED_0);
    }
    if (rc == WAIT_FAILED) return std::unexpected(last_os_error("wait"));
    // A capped time-out can end before the deadline: keep waiting for the rest.
    if (deadline && std::chrono::steady_clock::now() < *deadline) continue;
    return std::optional<std::size_t>();
  }
}

}  // namespace kiv::platform
