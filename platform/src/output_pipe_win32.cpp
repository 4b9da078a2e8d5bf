/*
 * The Windows side of the same pipe: the child gets the writing end of a pipe from overlapped_pipe
 * and a NUL handle opened for writing, and this side reads through an OverlappedIo. The Wakeup
 * passed as the stop handle is never set here, so a read ends only with data, the closed end or
 * the deadline. Callers use the same order as on POSIX: hand out child_end or null_device, call
 * close_child_ends, then read until 0 bytes come back.
 */
#include "platform/src/output_pipe.hpp"

#include <windows.h>

#include "platform/src/handle_win32.hpp"
#include "platform/src/os_error_win32.hpp"
#include "platform/src/overlapped_win32.hpp"
#include "platform/src/pipe_win32.hpp"
#include "platform/src/wakeup.hpp"

namespace kiv::platform {

struct OutputPipe::Impl {
  std::string program;
  PipeEnds pipe;  // we read `ours`; `theirs` is the child's
  OsHandle null;
  OverlappedIo reader;
  Wakeup never;  // nothing stops the reading but the end or the deadline
};

std::expected<OutputPipe, OsError> OutputPipe::open(const std::string& program) {
  // true: the child writes and this side reads `ours`.
  auto pipe = overlapped_pipe(true);
  if (!pipe) return std::unexpected(pipe.error());
  OsHandle null =
      adopt_handle(::CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, 0, nullptr));
  if (!null) return std::unexpected(last_os_error("open", "NUL"));
  auto reader = OverlappedIo::create();
  if (!reader) return std::unexpected(reader.error());
  auto never = Wakeup::create();
  // Each failure returns early; the pieces already made are released with their locals.
  if (!never) return std::unexpected(never.error());
  return OutputPipe(std::unique_ptr<Impl>(
      new Impl{program, std::move(*pipe), std::move(null), std::move(*reader), std::move(*never)}));
}

OutputPipe::OutputPipe(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
OutputPipe::OutputPipe(OutputPipe&&) noexcept = default;
OutputPipe& OutputPipe::operator=(OutputPipe&&) noexcept = default;
OutputPipe::~OutputPipe() = default;

const OsHandle& OutputPipe::child_end() const { return impl_->pipe.theirs; }
const OsHandle& OutputPipe::null_device() const { return impl_->null; }

void OutputPipe::close_child_ends() {
  impl_->pipe.theirs.reset();
  impl_->null.reset();
}

OsError OutputPipe::timed_out() const {
  // The kTimedOut kind plays the part that ETIMEDOUT plays on POSIX.
  return os_error(OsErrorKind::kTimedOut, "run", impl_->program);
}

std::expected<std::size_t, OsError> OutputPipe::read(
    std::span<char> into, std::optional<std::chrono::steady_clock::time_point> deadline) {
  auto read =
      impl_->reader.read(handle_of(impl_->pipe.ours), into, handle_of(impl_->never), deadline);
  if (!read) return std::unexpected(read.error());
  // Only a timeout becomes an error; a closed end arrives as kDone with 0 bytes and is returned as
  // 0.
  if (read->end == Transfer::End::kTimedOut) return std::unexpected(timed_out());
  return read->bytes;
}

}  // namespace kiv::platform
