/*
 * Turns SIGINT and SIGTERM into readable events. install blocks both in the calling thread, then
 * opens a signalfd for them and an eventfd that wake writes to. wait polls the two descriptors
 * until one is readable. Impl owns both descriptors and the mask saved by install, and its
 * destructor puts that mask back on every path, including an install that fails partway.
 */
#include "platform/src/shutdown_signals.hpp"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <limits>
#include <string>

#include "platform/src/fd_posix.hpp"
#include "platform/src/os_error_posix.hpp"

namespace kiv::platform {

struct ShutdownSignals::Impl {
  sigset_t previous_mask{};
  OsHandle signals;  // signalfd for SIGINT and SIGTERM
  OsHandle wakeup;   // eventfd written by wake()

  ~Impl() { ::pthread_sigmask(SIG_SETMASK, &previous_mask, nullptr); }
};

std::expected<ShutdownSignals, OsError> ShutdownSignals::install() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigset_t previous;
  // pthread_sigmask returns its error number instead of setting errno.
  if (int rc = ::pthread_sigmask(SIG_BLOCK, &set, &previous); rc != 0) {
    return std::unexpected(os_error_from_errno(rc, "pthread_sigmask"));
  }
  auto impl = std::make_unique<Impl>();
  impl->previous_mask = previous;  // from here on ~Impl restores the mask
  impl->signals = adopt_fd(::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK));
  // An early return here destroys `impl`, which already restores the previous mask.
  if (!impl->signals) return std::unexpected(last_os_error("signalfd"));
  impl->wakeup = adopt_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!impl->wakeup) return std::unexpected(last_os_error("eventfd"));
  return ShutdownSignals(std::move(impl));
}

ShutdownSignals::ShutdownSignals(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ShutdownSignals::ShutdownSignals(ShutdownSignals&&) noexcept = default;
ShutdownSignals& ShutdownSignals::operator=(ShutdownSignals&&) noexcept = default;
ShutdownSignals::~ShutdownSignals() = default;

std::optional<StopSignal> ShutdownSignals::wait() {
  const int signals = fd_of(impl_->signals);
  const int wakeup = fd_of(impl_->wakeup);
  for (;;) {
    // Both descriptors are nonblocking. A read that finds nothing (something else took it) fails,
    // and the loop polls again instead of hanging.
    pollfd fds[2] = {{signals, POLLIN, 0}, {wakeup, POLLIN, 0}};
    // A poll failure left after retry_eintr ends the wait with none, the same result as a wake.
    if (retry_eintr([&] { return ::poll(fds, 2, -1); }) < 0) return std::nullopt;
    // The signal is checked before the wakeup, so when both are ready the signal wins; a pending
    // SIGTERM gives kTerminate.
    if (fds[0].revents & POLLIN) {
      signalfd_siginfo info{};
      if (::read(signals, &info, sizeof info) == sizeof info) {
        return info.ssi_signo == SIGINT ? StopSignal::kInterrupt : StopSignal::kTerminate;
      }
    }
    if (fds[1].revents & POLLIN) {
      std::uint64_t count = 0;
      // Without EFD_SEMAPHORE, one read resets the eventfd counter to zero. Several wake calls
      // before a wait therefore end only that one wait.
      if (::read(wakeup, &count, sizeof count) == sizeof count) return std::nullopt;
    }
  }
}

void ShutdownSignals::wake() {
  std::uint64_t one = 1;
  // A full counter already means "woken"; nothing else can go wrong here.
  [[maybe_unused]] auto n =
      retry_eintr([&] { return ::write(fd_of(impl_->wakeup), &one, sizeof one); });
}

std::expected<void, OsError> send_stop_signal(ProcessId pid, StopSignal signal) {
  // 0 and negative ids name process groups, not one process.
  if (pid <= 0 || pid > std::numeric_limits<pid_t>::max()) {
    // An id outside 1 to the largest pid_t is reported as no such process without calling kill.
    return std::unexpected(os_error_from_errno(ESRCH, "kill", std::to_string(pid)));
  }
  int signo = signal == StopSignal::kInterrupt ? SIGINT : SIGTERM;
  if (::kill(static_cast<pid_t>(pid), signo) != 0) {
    return std::unexpected(last_os_error("kill", std::to_string(pid)));
  }
  return {};
}

}  // namespace kiv::platform
