/*
 * Runs a program with its standard output on a close-on-exec pipe and its standard error on
 * /dev/null. It takes all of the output through read_all_from, then waits for the exit status,
 * with no time limit.
 */
#include "platform/src/capture.hpp"

#include <fcntl.h>
#include <unistd.h>

#include "platform/src/fd_posix.hpp"
#include "platform/src/os_error_posix.hpp"

namespace kiv::platform {

std::expected<CapturedRun, OsError> run_captured(const std::vector<std::string>& argv,
                                                 const std::vector<std::string>& unset_env) {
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
  // Only the child may hold the writing end now, so its exit ends the reading below.
  write_end.reset();
  null.reset();

  // Reading comes before waiting, so a program that fills the pipe is drained instead of blocking
  // forever while its exit is awaited.
  auto output = read_all_from(fd_of(read_end), program);
  if (!output) return std::unexpected(output.error());
  auto status = child->wait();
  if (!status) return std::unexpected(status.error());
  return CapturedRun{std::move(*status), std::move(*output)};
}

}  // namespace kiv::platform
