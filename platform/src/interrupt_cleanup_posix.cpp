#include "platform/src/interrupt_cleanup.hpp"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>

#include "platform/src/signal_handoff_posix.hpp"

namespace kiv::platform {
namespace {

// Shared with the handler, hence plain globals: the path to remove (null when none) and the
// dispositions the handler hands each signal back to.
std::atomic<const char*> g_path{nullptr};
SignalHandoff<3> g_interrupt_handoff({SIGINT, SIGTERM, SIGHUP});

// Async-signal-safe: unlink, sigaction and raise only.
extern "C" void remove_then_reraise(int signal_number) {
  const int saved_errno = errno;
  if (const char* path = g_path.load()) ::unlink(path);
  g_interrupt_handoff.hand_back(signal_number);
  errno = saved_errno;
}

}  // namespace

struct InterruptCleanup::Impl {
  std::string path;
};

InterruptCleanup::InterruptCleanup(std::string path)
    : impl_(std::make_unique<Impl>(Impl{std::move(path)})) {
  g_path = impl_->path.c_str();
  g_interrupt_handoff.install(remove_then_reraise);
}

InterruptCleanup::~InterruptCleanup() {
  g_interrupt_handoff.restore();
  g_path = nullptr;
}

}  // namespace kiv::platform
