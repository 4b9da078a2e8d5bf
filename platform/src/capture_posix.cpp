#include "platform/src/capture.hpp"

#include <fcntl.h>
#include <unistd.h>

#include "platform/src/fd.hpp"

namespace kiv::platform {

std::expected<CapturedRun, OsError> run_captured(const std::vector<std::string>& argv,
                                                 const std::vector<std::string>& unset_env) {
  const std::string program = argv.empty() ? std::string() : argv.front();
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return std::unexpected(last_os_error("pipe", program));
  Fd read_end(ends[0]);
  Fd write_end(ends[1]);
  Fd null(retry_eintr([] { return ::open("/dev/null", O_WRONLY | O_CLOEXEC); }));
  if (!null) return std::unexpected(last_os_error("open", "/dev/null"));

  SpawnOptions options;
  options.argv = argv;
  options.unset_env = unset_env;
  options.output = OutputMode::kFds;
  options.stdout_fd = write_end.get();
  options.stderr_fd = null.get();
  auto child = spawn(options);
  if (!child) return std::unexpected(child.error());
  // Only the child may hold the writing end now, so its exit ends the reading below.
  write_end.reset();
  null.reset();

  CapturedRun run;
  char chunk[65536];
  for (;;) {
    const ssize_t n = retry_eintr([&] { return ::read(read_end.get(), chunk, sizeof chunk); });
    if (n < 0) return std::unexpected(last_os_error("read", program));
    if (n == 0) break;
    run.output.append(chunk, static_cast<std::size_t>(n));
  }
  auto status = child->wait();
  if (!status) return std::unexpected(status.error());
  run.status = *status;
  return run;
}

}  // namespace kiv::platform
