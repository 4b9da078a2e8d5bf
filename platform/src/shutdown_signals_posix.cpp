#include "platform/src/shutdown_signals.hpp"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "platform/src/fd.hpp"

namespace kiv::platform {

struct ShutdownSignals::Impl {
  sigset_t previous_mask{};
  Fd signals;  // signalfd for SIGINT and SIGTERM
  Fd wakeup;   // eventfd written by wake()

  ~Impl() { ::pthread_sigmask(SIG_SETMASK, &previous_mask, nullptr); }
};

std::expected<ShutdownSignals, OsError> ShutdownSignals::install() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigset_t previous;
  if (int rc = ::pthread_sigmask(SIG_BLOCK, &set, &previous); rc != 0) {
    return std::unexpected(OsError{"pthread_sigmask", "", rc});
  }
  auto impl = std::make_unique<Impl>();
  impl->previous_mask = previous;  // from here on ~Impl restores the mask
  impl->signals.reset(::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK));
  if (!impl->signals) return std::unexpected(last_os_error("signalfd"));
  impl->wakeup.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!impl->wakeup) return std::unexpected(last_os_error("eventfd"));
  return ShutdownSignals(std::move(impl));
}

ShutdownSignals::ShutdownSignals(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ShutdownSignals::ShutdownSignals(ShutdownSignals&&) noexcept = default;
ShutdownSignals& ShutdownSignals::operator=(ShutdownSignals&&) noexcept = default;
ShutdownSignals::~ShutdownSignals() = default;

int ShutdownSignals::wait() {
  for (;;) {
    pollfd fds[2] = {{impl_->signals.get(), POLLIN, 0}, {impl_->wakeup.get(), POLLIN, 0}};
    if (retry_eintr([&] { return ::poll(fds, 2, -1); }) < 0) return 0;
    if (fds[0].revents & POLLIN) {
      signalfd_siginfo info{};
      if (::read(impl_->signals.get(), &info, sizeof info) == sizeof info) {
        return static_cast<int>(info.ssi_signo);
      }
    }
    if (fds[1].revents & POLLIN) {
      std::uint64_t count = 0;
      if (::read(impl_->wakeup.get(), &count, sizeof count) == sizeof count) return 0;
    }
  }
}

void ShutdownSignals::wake() {
  std::uint64_t one = 1;
  // A full counter already means "woken"; nothing else can go wrong here.
  [[maybe_unused]] auto n = retry_eintr([&] { return ::write(impl_->wakeup.get(), &one, sizeof one); });
}

std::expected<void, OsError> send_stop_signal(std::int64_t pid, StopSignal signal) {
  int signo = signal == StopSignal::kInterrupt ? SIGINT : SIGTERM;
  if (::kill(static_cast<pid_t>(pid), signo) != 0) {
    return std::unexpected(last_os_error("kill", std::to_string(pid)));
  }
  return {};
}

}  // namespace kiv::platform
