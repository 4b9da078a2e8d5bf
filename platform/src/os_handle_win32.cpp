/*
 * Closes Windows handles for OsHandle. A ReadFile loop reads to the end under a size cap, with a
 * closed pipe counting as the end, and a WriteFile loop sends whole buffers in chunks that fit a
 * DWORD.
 */
#include "platform/src/os_handle.hpp"

#include <algorithm>

#include "platform/src/handle_win32.hpp"
#include "platform/src/os_error_win32.hpp"

namespace kiv::platform {

void OsHandle::reset() {
  // The handle is released before CloseHandle, so it is empty even when the close fails; the
  // result is ignored.
  if (valid()) ::CloseHandle(NativeHandle::release(*this));
}

std::expected<std::string, OsError> read_all_from(HANDLE file, const std::string& object,
                                                  std::size_t limit) {
  std::string content;
  char buf[8192];
  for (;;) {
    DWORD n = 0;
    if (!::ReadFile(file, buf, sizeof buf, &n, nullptr)) {
      // The writing end of a pipe closing is the end of its content.
      if (::GetLastError() == ERROR_BROKEN_PIPE) return content;
      return std::unexpected(last_os_error("read", object));
    }
    // A successful read of zero bytes is end of file.
    if (n == 0) return content;
    content.append(buf, n);
    // As on POSIX, the cap is checked after appending, so at most one 8192-byte chunk lands beyond
    // the limit before the error.
    if (content.size() > limit) {
      return std::unexpected(os_error(OsErrorKind::kTooLarge, "read", object));
    }
  }
}

std::expected<void, OsError> write_all_to(HANDLE file, std::string_view bytes,
                                          const std::string& object) {
  while (!bytes.empty()) {
    // Chunks of at most 1 GiB keep the length within a DWORD. A 3.5 GiB buffer needs at least four
    // writes.
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD n = 0;
    if (!::WriteFile(file, bytes.data(), chunk, &n, nullptr)) {
      return std::unexpected(last_os_error("write", object));
    }
    // A partial write drops only what went out, and the loop retries the rest.
    bytes.remove_prefix(n);
  }
  return {};
}

}  // namespace kiv::platform
