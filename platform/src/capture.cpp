/*
 * Runs a program with its standard output on an OutputPipe and its standard error on that pipe's
 * null device. It reads the output in 4096-byte chunks until no writing end is left, then waits
 * for the exit. One deadline, taken from time_limit before anything starts, bounds both the
 * reading and the final wait. Crossing it kills and reaps the child and returns the pipe's
 * timed-out error.
 */
#include "platform/src/capture.hpp"

#include <algorithm>

#include "platform/src/output_pipe.hpp"

namespace kiv::platform {

std::expected<CapturedRun, OsError> run_captured(const std::vector<std::string>& argv,
                                                 const CaptureOptions& capture) {
  std::optional<std::chrono::steady_clock::time_point> deadline;
  if (capture.time_limit) deadline = std::chrono::steady_clock::now() + *capture.time_limit;
  const std::string program = argv.empty() ? std::string() : argv.front();
  auto pipe = OutputPipe::open(program);
  if (!pipe) return std::unexpected(pipe.error());

  SpawnOptions options;
  options.argv = argv;
  options.unset_env = capture.unset_env;
  options.output = OutputMode::kHandles;
  options.stdout_to = &pipe->child_end();
  options.stderr_to = &pipe->null_device();
  auto child = spawn(options);
  if (!child) return std::unexpected(child.error());
  // Only the child holds the writing end now, so its exit ends the reading below.
  pipe->close_child_ends();

  auto timed_out = [&]() -> std::unexpected<OsError> {
    child->kill_and_reap();
    return std::unexpected(pipe->timed_out());
  };
  std::string output;
  char buf[4096];
  for (;;) {
    auto n = pipe->read(buf, deadline);
    if (!n && n.error().is(OsErrorKind::kTimedOut)) return timed_out();
    if (!n) return std::unexpected(n.error());
    if (*n == 0) break;
    // Once max_output bytes are kept, room is 0: later chunks are still read, so the child never
    // stalls on a full pipe, but none is kept. For example, with max_output 10 and 8 kept, 2 bytes
    // of the next chunk are taken.
    const std::size_t room =
        capture.max_output > output.size() ? capture.max_output - output.size() : 0;
    output.append(buf, std::min(room, *n));
  }
  // The output has ended; the program may still linger, but not past the deadline.
  auto ended = child->wait_event(nullptr, deadline);
  if (!ended) return std::unexpected(ended.error());
  if (!ended->exited) return timed_out();
  auto status = child->wait();
  if (!status) return std::unexpected(status.error());
  return CapturedRun{std::move(*status), std::move(output)};
}

}  // namespace kiv::platform
