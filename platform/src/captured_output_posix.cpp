/*
 * POSIX run_with_output. The child writes its standard output into a close-on-exec pipe and its
 * standard error to /dev/null. The parent polls the read end, recomputing the time left before
 * each poll, so one deadline covers the whole run. After end of file, the child's exit is awaited
 * within the same deadline. Any timeout kills and reaps the child and returns an ETIMEDOUT error.
 */
#include "platform/src/captured_output.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/src/fd_posix.hpp"
#include "platform/src/os_error_posix.hpp"

namespace kiv::platform {

std::expected<CapturedRun, OsError> run_with_output(
    const std::vector<std::string>& argv, const std::vector<std::string>& unset_env,
    std::size_t max_output, std::optional<std::chrono::steady_clock::time_point> deadline) {
  const std::string program = argv.empty() ? std::string() : argv.front();
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return std::unexpected(last_os_error("pipe", program));
  OsHandle read_end = adopt_fd(ends[0]);
  OsHandle write_end = adopt_fd(ends[1]);
  OsHandle null = adopt_fd(retry_eintr([] { return ::open("/dev/null", O_WRONLY | O_CLOEXEC); }));
  if (!null) return std::unexpected(last_os_error("open", "/dev/null"));

  SpawnOptions options;
  options.argv = argv;
  options.unset_env = unset_env;
  options.output = OutputMode::kHandles;
  options.stdout_to = &write_end;
  options.stderr_to = &null;
  auto child = spawn(options);
  if (!child) return std::unexpected(child.error());
  // Only the child holds the writing end now, so its exit ends the reading below.
  write_end.reset();
  null.reset();

  auto timed_out = [&]() -> std::unexpected<OsError> {
    child->kill_and_reap();
    return std::unexpected(os_error_from_errno(ETIMEDOUT, "run", program));
  };
  std::string output;
  char buf[4096];
  for (;;) {
    int wait_ms = -1;  // without a deadline, only the end of the output stops the reading
    if (deadline) {
      // The time left is rounded down to whole milliseconds, so 0.9 ms left becomes 0 and counts
      // as timed out rather than as a poll that returns at once.
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          *deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return timed_out();
      wait_ms = static_cast<int>(left.count());
    }
    pollfd p{.fd = fd_of(read_end), .events = POLLIN, .revents = 0};
    const int ready = ::poll(&p, 1, wait_ms);
    // An interrupted poll goes round again, and the time left is recomputed.
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return std::unexpected(last_os_error("poll", program));
    if (ready == 0) continue;  // the deadline check above ends it
    const ssize_t n = retry_eintr([&] { return ::read(fd_of(read_end), buf, sizeof buf); });
    if (n < 0) return std::unexpected(last_os_error("read", program));
    if (n == 0) break;
    // Past max_output, room is 0: chunks are still read to keep the child from blocking, but none
    // is kept.
    const std::size_t room = max_output > output.size() ? max_output - output.size() : 0;
    output.append(buf, std::min(room, static_cast<std::size_t>(n)));
  }
  // The output has ended; the program may still linger, but not past the deadline.
  auto ended = child->wait_event(nullptr, deadline);
  if (!ended) return std::unexpected(ended.error());
  // exited is false when the deadline came first, so a program still running is killed.
  if (!ended->exited) return timed_out();
  auto status = child->wait();
  if (!status) return std::unexpected(status.error());
  return CapturedRun{std::move(*status), std::move(output)};
}

}  // namespace kiv::platform
