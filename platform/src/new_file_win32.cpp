/*
 * Creates a private file on Windows. A leftover is removed first, then CREATE_NEW with owner-only
 * security attributes opens only a new file. Reads pass their offset in an OVERLAPPED and put the
 * file pointer back afterwards, so writes continue where the last one ended.
 */
#include "platform/src/new_file.hpp"

#include <windows.h>

#include <algorithm>

#include "platform/src/file_win32.hpp"
#include "platform/src/files.hpp"
#include "platform/src/handle_win32.hpp"
#include "platform/src/os_error_win32.hpp"
#include "platform/src/security_win32.hpp"

namespace kiv::platform {

std::expected<NewFile, OsError> NewFile::create(const std::string& path) {
  // Any failure reported by remove_file stops creation before anything is opened.
  if (auto removed = remove_file(path); !removed) return std::unexpected(removed.error());
  auto security = PrivateSecurity::create();
  if (!security) return std::unexpected(security.error());
  // CREATE_NEW fails if a file has appeared at the path since the removal.
  auto file = open_file(path, GENERIC_READ | GENERIC_WRITE, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                        security->attributes(), "open");
  if (!file) return std::unexpected(file.error());
  return NewFile(std::move(*file), path);
}

std::expected<void, OsError> NewFile::write(std::string_view bytes) {
  return write_all_to(handle_of(file_), bytes, path_);
}

std::expected<std::string, OsError> NewFile::read_at(std::uint64_t offset,
                                                     std::size_t length) const {
  // A read at an offset moves the file pointer of a synchronous handle; the next write must
  // still go where the last one ended.
  LARGE_INTEGER write_position{};
  // A move of zero from FILE_CURRENT only reports where the pointer stands.
  if (!::SetFilePointerEx(handle_of(file_), LARGE_INTEGER{}, &write_position, FILE_CURRENT)) {
    return std::unexpected(last_os_error("read", path_));
  }
  // Its destructor restores the write position on every return, errors included. A failure to
  // restore is ignored.
  struct PutBack {
    HANDLE file;
    LARGE_INTEGER position;
    ~PutBack() { ::SetFilePointerEx(file, position, nullptr, FILE_BEGIN); }
  } put_back{handle_of(file_), write_position};
  std::string bytes(length, '\0');
  std::size_t done = 0;
  while (done < length) {
    const std::uint64_t at = offset + done;
    OVERLAPPED position{};
    position.Offset = static_cast<DWORD>(at);
    position.OffsetHigh = static_cast<DWORD>(at >> 32);
    // Each ReadFile asks for at most 1 GiB (1u << 30) so the length fits a DWORD. A 3 GiB read
    // therefore takes at least three calls.
    const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(length - done, 1u << 30));
    DWORD n = 0;
    if (!::ReadFile(handle_of(file_), bytes.data() + done, wanted, &n, &position)) {
      // End of file reported as an error is treated like a read of zero bytes.
      if (::GetLastError() != ERROR_HANDLE_EOF)
        return std::unexpected(last_os_error("read", path_));
      n = 0;
    }
    // A read past the end fails as kInvalid instead of returning a short string.
    if (n == 0) return std::unexpected(os_error(OsErrorKind::kInvalid, "read", path_));
    done += n;
  }
  return bytes;
}

std::expected<void, OsError> NewFile::sync() {
  if (!::FlushFileBuffers(handle_of(file_))) return std::unexpected(last_os_error("flush", path_));
  return {};
}

std::expected<void, OsError> NewFile::close() {
  if (!file_) return {};
  // The handle leaves file_ before CloseHandle, so even a failed close is not repeated by the
  // destructor.
  if (!::CloseHandle(NativeHandle::release(file_)))
    return std::unexpected(last_os_error("close", path_));
  return {};
}

}  // namespace kiv::platform
