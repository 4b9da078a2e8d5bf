/*
 * Windows run_with_output. The child gets the pipe's theirs end as standard output and NUL as
 * standard error. An OverlappedIo reads the ours end within the deadline, also waiting on a Wakeup
 * that is never signalled, so only data, the end or the timeout finish a read. After the end, the
 * exit is awaited within the same deadline. A timeout kills and waits for the child and returns a
 * kTimedOut error.
 */
#include "platform/src/captured_output.hpp"

#include <windows.h>

#include <algorithm>

#include "platform/src/handle_win32.hpp"
#include "platform/src/os_error_win32.hpp"
#include "platform/src/overlapped_win32.hpp"
#include "platform/src/pipe_win32.hpp"

namespace kiv::platform {

std::expected<CapturedRun, OsError> run_with_output(
    const std::vector<std::string>& argv, const std::vector<std::string>& unset_env,
    std::size_t max_output, std::optional<std::chrono::steady_clock::time_point> deadline) {
  const std::string program = argv.empty() ? std::string() : argv.front();
  auto pipe = overlapped_pipe(true);
  if (!pipe) return std::unexpected(pipe.error());
  OsHandle null = adopt_handle(::CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                             nullptr, OPEN_EXISTING, 0, nullptr));
  if (!null) return std::unexpected(last_os_error("open", "NUL"));
  auto reader = OverlappedIo::create();
  if (!reader) return std::unexpected(reader.error());
  auto never = Wakeup::create();  // nothing stops the reading but the end or the deadline
  if (!never) return std::unexpected(never.error());

  SpawnOptions options;
  options.argv = argv;
  options.unset_env = unset_env;
  options.output = OutputMode::kHandles;
  options.stdout_to = &pipe->theirs;
  options.stderr_to = &null;
  auto child = spawn(options);
  if (!child) return std::unexpected(child.error());
  // Only the child holds the writing end now, so its exit ends the reading below.
  pipe->theirs.reset();
  null.reset();

  // Results of kill and wait are ignored; the timeout error is returned whatever they report.
  auto timed_out = [&]() -> std::unexpected<OsError> {
    (void)child->kill();
    (void)child->wait();
    return std::unexpected(os_error(OsErrorKind::kTimedOut, "run", program));
  };
  std::string output;
  char buf[4096];
  for (;;) {
    auto read = reader->read(handle_of(pipe->ours), buf, handle_of(*never), deadline);
    if (!read) return std::unexpected(read.error());
    if (read->end == Transfer::End::kTimedOut) return timed_out();
    // Zero bytes without a timeout is taken as the pipe's end, reached once no writing end is
    // open.
    if (read->bytes == 0) break;
    // Past max_output, room is 0, so the rest of the output is read and dropped.
    const std::size_t room = max_output > output.size() ? max_output - output.size() : 0;
    output.append(buf, std::min(room, read->bytes));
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
