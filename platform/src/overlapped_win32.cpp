/*
 * Runs one overlapped ReadFile or WriteFile at a time on a handle, signalling this object's own
 * manual-reset event. finish then waits for that event, a stop handle or a deadline. When the wait
 * ends for stop, deadline or a wait failure, the transfer is cancelled and its result still
 * collected, so bytes that arrived before the cancel are kept. A read that finds the other end
 * gone yields a Transfer of 0 bytes, not an error. write_all repeats single writes until every
 * byte is gone or stop is set.
 */
#include "platform/src/overlapped_win32.hpp"

#include <algorithm>

#include "platform/src/handle_win32.hpp"
#include "platform/src/os_error_win32.hpp"
#include "platform/src/wait_win32.hpp"

namespace kiv::platform {

namespace {

/// The other end has gone: for a read, the end of the stream.
bool is_closed_end(DWORD code) {
  return code == ERROR_BROKEN_PIPE || code == ERROR_PIPE_NOT_CONNECTED || code == ERROR_HANDLE_EOF;
}

DWORD chunk_of(std::size_t size) {
  // Caps each transfer at 1u << 20 = 1,048,576 bytes, so the count always fits a DWORD; a 3 MiB
  // write_all takes three rounds, and one read returns at most 1 MiB.
  return static_cast<DWORD>(std::min<std::size_t>(size, 1u << 20));
}

}  // namespace

std::expected<OverlappedIo, OsError> OverlappedIo::create() {
  // Manual reset, starts unset.
  OsHandle event = adopt_handle(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!event) return std::unexpected(last_os_error("create event"));
  return OverlappedIo(std::move(event));
}

std::expected<Transfer, OsError> OverlappedIo::read(
    HANDLE file, std::span<char> into, HANDLE stop,
    std::optional<std::chrono::steady_clock::time_point> deadline) {
  // `pending` lives on this stack frame, so finish must not return before the operation has
  // completed or been cancelled and collected.
  OVERLAPPED pending{};
  pending.hEvent = handle_of(event_);
  const BOOL started = ::ReadFile(file, into.data(), chunk_of(into.size()), nullptr, &pending);
  return finish(file, pending, started, stop, deadline, "read");
}

std::expected<void, OsError> OverlappedIo::write_all(HANDLE file, std::string_view bytes,
                                                     HANDLE stop) {
  while (!bytes.empty()) {
    // Stop is checked with a zero wait before each chunk, so no new write starts once it is set.
    if (::WaitForSingleObject(stop, 0) == WAIT_OBJECT_0) {
      return std::unexpected(os_error(OsErrorKind::kBrokenPipe, "write"));
    }
    OVERLAPPED pending{};
    pending.hEvent = handle_of(event_);
    const BOOL started = ::WriteFile(file, bytes.data(), chunk_of(bytes.size()), nullptr, &pending);
    auto done = finish(file, pending, started, stop, std::nullopt, "write");
    if (!done) return std::unexpected(done.error());
    // A write ended by stop fails as broken pipe; what that chunk did move is not reported.
    if (done->end != Transfer::End::kDone)
      return std::unexpected(os_error(OsErrorKind::kBrokenPipe, "write"));
    // A partial write leaves the rest in `bytes` for the next round.
    bytes.remove_prefix(done->bytes);
  }
  return {};
}

std::expected<Transfer, OsError> OverlappedIo::finish(
    HANDLE file, OVERLAPPED& pending, BOOL started, HANDLE stop,
    std::optional<std::chrono::steady_clock::time_point> deadline, const char* op) {
  // Only reads treat a closed other end as the end of the stream.
  const bool reading = std::string_view(op) == "read";
  if (!started) {
    const DWORD code = ::GetLastError();
    if (reading && is_closed_end(code)) return Transfer{};
    // Both an immediate success and ERROR_IO_PENDING go on to the wait, and the event is set in
    // either case.
    if (code != ERROR_IO_PENDING) return std::unexpected(os_error_from_win32(code, op));
  }
  // Index 0 is this object's event; any other outcome (the stop handle, the deadline, or a failed
  // wait) leads to a cancel below.
  auto ready = wait_any({handle_of(event_), stop}, deadline);
  if (!ready) {
    ::CancelIoEx(file, &pending);
  } else if (*ready != 0u) {
    // Stopped or out of time: cancel, then wait for the cancel itself; the transfer may have
    // completed meanwhile, and then its bytes count.
    ::CancelIoEx(file, &pending);
  }
  DWORD moved = 0;
  // Waiting (TRUE) blocks until the operation has truly ended, even after a cancel, so the buffer
  // and OVERLAPPED are no longer in use. If it completed despite the cancel, its bytes come back
  // as kDone.
  if (::GetOverlappedResult(file, &pending, &moved, TRUE)) {
    // A wait failure is reported only after the transfer has been collected.
    if (!ready) return std::unexpected(ready.error());
    return Transfer{Transfer::End::kDone, moved};
  }
  const DWORD code = ::GetLastError();
  if (!ready) return std::unexpected(ready.error());
  // Aborted after the wait named a handle: index 1 (stop) gives kStopped with 0 bytes.
  if (code == ERROR_OPERATION_ABORTED && *ready) {
    return Transfer{**ready == 1 ? Transfer::End::kStopped : Transfer::End::kDone, 0};
  }
  // Aborted with no handle named: the deadline passed.
  if (code == ERROR_OPERATION_ABORTED) return Transfer{Transfer::End::kTimedOut, 0};
  // A closed end can also surface only at completion, as with a pending read.
  if (reading && is_closed_end(code)) return Transfer{};
  return std::unexpected(os_error_from_win32(code, op));
}

}  // namespace kiv::platform
