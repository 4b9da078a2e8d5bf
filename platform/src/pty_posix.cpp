/*
 * Builds the pseudo terminal on POSIX. open makes a non-blocking master, unlocks its slave and
 * keeps the slave's path, which start hands to spawn as the child's standard input, with output
 * set to the same. read and write_all try the master first, and on EAGAIN they poll it together
 * with a wakeup descriptor. That lets end_io release a thread blocked in either by setting the
 * atomic flag and signalling the wakeup. resize sets the window size on the master.
 */
#include "platform/src/pty.hpp"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

#include "platform/src/env.hpp"
#include "platform/src/fd_posix.hpp"
#include "platform/src/os_error_posix.hpp"
#include "platform/src/poll_posix.hpp"
#include "platform/src/wakeup.hpp"

namespace kiv::platform {

namespace {

/// Which of the two awaited descriptors is ready.
enum class Ready { kPty, kEnded };

}  // namespace

/// The master descriptor, the slave's path and the flag that ends reads and writes.
struct Pty::Impl {
  OsHandle master;
  std::string slave_path;
  Wakeup io_ended;
  std::atomic<bool> is_io_ended{false};  // read on every call, cheaper than polling the flag

  /// Waits until the master is ready for `events` or the I/O has been ended.
  std::expected<Ready, OsError> wait_for(short events) const {
    // The wakeup comes first and is checked first, so ended I/O wins even when the master is ready
    // as well.
    pollfd fds[2] = {{fd_of(io_ended), POLLIN, 0}, {fd_of(master), events, 0}};
    // No timeout: only readiness of either descriptor, or an error, ends the wait.
    auto polled = poll_until(fds, std::nullopt);
    if (!polled) return std::unexpected(polled.error());
    if (fds[0].revents != 0) return Ready::kEnded;
    return Ready::kPty;
  }
};

std::string default_shell() { return get_env_nonempty("SHELL").value_or("/bin/sh"); }

Pty::Pty(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Pty::~Pty() = default;

std::expected<std::unique_ptr<Pty>, OsError> Pty::open(PtySize size) {
  // O_NOCTTY keeps the master from becoming our controlling terminal, and O_NONBLOCK makes read
  // and write return EAGAIN instead of blocking, so every wait goes through wait_for.
  OsHandle master = adopt_fd(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK));
  if (!master) return std::unexpected(last_os_error("posix_openpt"));
  if (::grantpt(fd_of(master)) != 0) return std::unexpected(last_os_error("grantpt"));
  if (::unlockpt(fd_of(master)) != 0) return std::unexpected(last_os_error("unlockpt"));
  char name[128];
  // ptsname_r returns its error number rather than setting errno, hence os_error_from_errno with
  // rc.
  if (int rc = ::ptsname_r(fd_of(master), name, sizeof name); rc != 0) {
    return std::unexpected(os_error_from_errno(rc, "ptsname"));
  }
  auto io_ended = Wakeup::create();
  if (!io_ended) return std::unexpected(io_ended.error());
  auto impl = std::unique_ptr<Impl>(
      new Impl{.master = std::move(master), .slave_path = name, .io_ended = std::move(*io_ended)});
  auto pty = std::unique_ptr<Pty>(new Pty(std::move(impl)));
  // On a failed resize the half-built terminal is dropped, and the unique_ptr closes the master
  // and the wakeup.
  if (auto resized = pty->resize(size); !resized) return std::unexpected(resized.error());
  return pty;
}

std::expected<Child, OsError> Pty::start(const std::vector<std::string>& argv,
                                         const std::string& cwd, const std::vector<EnvVar>& env) {
  return spawn(SpawnOptions{.argv = argv,
                            .cwd = cwd,
                            .env = env,
                            .stdin_path = impl_->slave_path,
                            .output = OutputMode::kSameAsStdin});
}

std::expected<std::size_t, OsError> Pty::read(std::span<char> into) {
  for (;;) {
    if (impl_->is_io_ended) return 0;
    ssize_t n = ::read(fd_of(impl_->master), into.data(), into.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    // EIO: every holder of the slave side has closed it, the end of output.
    if (errno == EIO) return 0;
    if (errno == EINTR) continue;
    if (errno != EAGAIN) return std::unexpected(last_os_error("read", impl_->slave_path));
    auto ready = impl_->wait_for(POLLIN);
    if (!ready) return std::unexpected(ready.error());
    // I/O ended during the wait: reported as end of output, the same as a closed slave.
    if (*ready == Ready::kEnded) return 0;
  }
}

std::expected<void, OsError> Pty::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    if (impl_->is_io_ended)
      return std::unexpected(os_error_from_errno(EIO, "write", impl_->slave_path));
    ssize_t n = ::write(fd_of(impl_->master), bytes.data(), bytes.size());
    if (n >= 0) {
      // A partial write only shortens `bytes`, and the loop writes the rest; 10 bytes with 4
      // written leaves 6.
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN) return std::unexpected(last_os_error("write", impl_->slave_path));
    // After the wait the loop checks the flag again, so end_io during the wait becomes an EIO
    // error on the next pass.
    auto ready = impl_->wait_for(POLLOUT);
    if (!ready) return std::unexpected(ready.error());
  }
  return {};
}

std::expected<void, OsError> Pty::resize(PtySize size) {
  winsize ws{};
  ws.ws_col = size.cols;
  ws.ws_row = size.rows;
  if (::ioctl(fd_of(impl_->master), TIOCSWINSZ, &ws) != 0) {
    return std::unexpected(last_os_error("resize", impl_->slave_path));
  }
  return {};
}

void Pty::end_io() {
  // The flag is set before the wakeup, so a thread woken by it finds the flag set on its next
  // pass.
  impl_->is_io_ended = true;
  impl_->io_ended.signal();
}

}  // namespace kiv::platform
