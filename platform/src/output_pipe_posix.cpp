/*
 * Owns a pipe whose write end, together with a write-only /dev/null descriptor, is handed to a
 * child, while this side reads the child's output from the read end. The caller opens it, passes
 * child_end or null_device to the child, then calls close_child_ends so that only the child still
 * holds a writer. After that, read returns 0 once the child's side has closed. read waits with
 * poll, up to an optional deadline, and reports running out of time as ETIMEDOUT naming the
 * program.
 */
#include "platform/src/output_pipe.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "platform/src/fd_posix.hpp"
#include "platform/src/os_error_posix.hpp"

namespace kiv::platform {

struct OutputPipe::Impl {
  std::string program;
  OsHandle read_end;
  OsHandle write_end;
  OsHandle null;
};

std::expected<OutputPipe, OsError> OutputPipe::open(const std::string& program) {
  int ends[2];
  // Both ends are close-on-exec from the moment they exist.
  if (::pipe2(ends, O_CLOEXEC) != 0) return std::unexpected(last_os_error("pipe", program));
  auto impl = std::make_unique<Impl>(Impl{program, adopt_fd(ends[0]), adopt_fd(ends[1]), {}});
  impl->null = adopt_fd(retry_eintr([] { return ::open("/dev/null", O_WRONLY | O_CLOEXEC); }));
  if (!impl->null) return std::unexpected(last_os_error("open", "/dev/null"));
  return OutputPipe(std::move(impl));
}

OutputPipe::OutputPipe(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
OutputPipe::OutputPipe(OutputPipe&&) noexcept = default;
OutputPipe& OutputPipe::operator=(OutputPipe&&) noexcept = default;
OutputPipe::~OutputPipe() = default;

const OsHandle& OutputPipe::child_end() const { return impl_->write_end; }
const OsHandle& OutputPipe::null_device() const { return impl_->null; }

void OutputPipe::close_child_ends() {
  impl_->write_end.reset();
  impl_->null.reset();
}

OsError OutputPipe::timed_out() const {
  return os_error_from_errno(ETIMEDOUT, "run", impl_->program);
}

std::expected<std::size_t, OsError> OutputPipe::read(
    std::span<char> into, std::optional<std::chrono::steady_clock::time_point> deadline) {
  for (;;) {
    int wait_ms = -1;  // without a deadline, only the end of the output stops the reading
    if (deadline) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          *deadline - std::chrono::steady_clock::now());
      // duration_cast truncates, so 0.9 ms left counts as 0 and times out here without polling
      // again.
      if (left.count() <= 0) return std::unexpected(timed_out());
      wait_ms = static_cast<int>(left.count());
    }
    pollfd p{.fd = fd_of(impl_->read_end), .events = POLLIN, .revents = 0};
    const int ready = ::poll(&p, 1, wait_ms);
    // An interrupted poll starts over, recomputing the milliseconds that are left.
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return std::unexpected(last_os_error("poll", impl_->program));
    if (ready == 0) continue;  // the deadline check above ends it
    // Poll also reports a hung-up pipe as ready, and a read there returns 0, which is the end of
    // the output; otherwise it returns up to into.size() bytes.
    const ssize_t n =
        retry_eintr([&] { return ::read(fd_of(impl_->read_end), into.data(), into.size()); });
    if (n < 0) return std::unexpected(last_os_error("read", impl_->program));
    return static_cast<std::size_t>(n);
  }
}

}  // namespace kiv::platform
