#pragma once
// Windows handles inside the platform layer: OsHandle to and from a HANDLE, the whole-write
// and whole-read loops, and the door through which the layer builds a Child.

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "platform/src/os_error.hpp"
#include "platform/src/os_handle.hpp"
#include "platform/src/spawn.hpp"
#include "platform/src/wakeup.hpp"

namespace kiv::platform {

/// The one door between OsHandle (and the types built on it) and a HANDLE.
struct NativeHandle {
  static OsHandle adopt(HANDLE handle) {
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return OsHandle();
    return OsHandle(reinterpret_cast<std::intptr_t>(handle));
  }
  static HANDLE get(const OsHandle& handle) {
    return handle.valid() ? reinterpret_cast<HANDLE>(handle.native_) : INVALID_HANDLE_VALUE;
  }
  static HANDLE get(const Wakeup& wakeup) { return get(wakeup.handle_); }
  static HANDLE release(OsHandle& handle) {
    const HANDLE held = get(handle);
    handle.native_ = OsHandle::kNone;
    return held;
  }
  /// A Child over a started process: its process handle and the job that holds its tree.
  static Child make_child(ProcessId pid, OsHandle process, OsHandle job) {
    return Child(pid, std::move(process), std::move(job));
  }
};

/// Opens the process `pid` with `access`; empty when there is no such process (or no such
/// id: 0, negative or too large) or it may not be opened (GetLastError tells which).
inline OsHandle open_process(ProcessId pid, DWORD access) {
  if (pid <= 0 || pid > static_cast<ProcessId>(MAXDWORD)) return OsHandle();
  return NativeHandle::adopt(::OpenProcess(access, FALSE, static_cast<DWORD>(pid)));
}

/// Takes ownership of `handle`; null and INVALID_HANDLE_VALUE give an empty OsHandle.
inline OsHandle adopt_handle(HANDLE handle) { return NativeHandle::adopt(handle); }
/// The HANDLE inside `handle`; INVALID_HANDLE_VALUE when it holds none.
inline HANDLE handle_of(const OsHandle& handle) { return NativeHandle::get(handle); }
/// The event that is set while `wakeup` is raised.
inline HANDLE handle_of(const Wakeup& wakeup) { return NativeHandle::get(wakeup); }

/// Reads the synchronous handle `file` to its end; more than `limit` bytes fails (kTooLarge).
/// A failure names `object` (a path, or empty).
std::expected<std::string, OsError> read_all_from(HANDLE file, const std::string& object,
                                                  std::size_t limit = SIZE_MAX);

/// Writes every byte of `bytes` to the synchronous handle `file`. A failure names `object`.
std::expected<void, OsError> write_all_to(HANDLE file, std::string_view bytes,
                                          const std::string& object = {});

}  // namespace kiv::platform
