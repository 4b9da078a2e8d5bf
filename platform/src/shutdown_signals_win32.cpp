#include "platform/src/shutdown_signals.hpp"

#include <windows.h>

#include <atomic>
#include <limits>
#include <string>

#include "platform/src/handle_win32.hpp"
#include "platform/src/os_error_win32.hpp"
#include "platform/src/security_win32.hpp"
#include "platform/src/wait_win32.hpp"
#include "platform/src/wide_win32.hpp"

// Windows has no signals to send to a process. Ctrl+C and Ctrl+Break reach a console process
// through its control handler; a stop request from another process (send_stop_signal) goes
// through two named events per process, "Local\kiv-interrupt-<pid>" and
// "Local\kiv-terminate-<pid>", which only our user may open.

namespace kiv::platform {

namespace {

std::wstring event_name(StopSignal signal, ProcessId pid) {
  const char* kind = signal == StopSignal::kInterrupt ? "interrupt" : "terminate";
  return to_wide(std::string("Local\\kiv-") + kind + "-" + std::to_string(pid));
}

// The control handler runs on a thread of the system's own; it only sets the events.
std::atomic<HANDLE> g_interrupt_event{nullptr};
std::atomic<HANDLE> g_terminate_event{nullptr};

BOOL WINAPI on_console_control(DWORD type) {
  HANDLE target = nullptr;
  if (type == CTRL_C_EVENT) target = g_interrupt_event.load();
  if (type == CTRL_BREAK_EVENT) target = g_terminate_event.load();
  // Closing the console, log-off and shutdown keep the system's default handling.
  if (target == nullptr) return FALSE;
  ::SetEvent(target);
  return TRUE;
}

/// A new named event of ours; one that exists already (planted by someone) is refused.
std::expected<OsHandle, OsError> own_named_event(StopSignal signal, PrivateSecurity& security) {
  const std::wstring name = event_name(signal, ::GetCurrentProcessId());
  OsHandle event = adopt_handle(::CreateEventW(security.attributes(), TRUE, FALSE, name.c_str()));
  if (!event) return std::unexpected(last_os_error("create event", from_wide(name)));
  if (::GetLastError() == ERROR_ALREADY_EXISTS) {
    return std::unexpected(os_error(OsErrorKind::kInUse, "create event", from_wide(name)));
  }
  return event;
}

}  // namespace

struct ShutdownSignals::Impl {
  OsHandle interrupt;  // Ctrl+C, or send_stop_signal(kInterrupt)
  OsHandle terminate;  // Ctrl+Break, or send_stop_signal(kTerminate)
  OsHandle wakeup;     // set by wake()
  bool handler_installed = false;

  ~Impl() {
    if (!handler_installed) return;
    ::SetConsoleCtrlHandler(on_console_control, FALSE);
    g_interrupt_event = nullptr;
    g_terminate_event = nullptr;
  }
};

std::expected<ShutdownSignals, OsError> ShutdownSignals::install() {
  auto security = PrivateSecurity::create();
  if (!security) return std::unexpected(security.error());
  auto impl = std::make_unique<Impl>();
  auto interrupt = own_named_event(StopSignal::kInterrupt, *security);
  if (!interrupt) return std::unexpected(interrupt.error());
  auto terminate = own_named_event(StopSignal::kTerminate, *security);
  if (!terminate) return std::unexpected(terminate.error());
  impl->interrupt = std::move(*interrupt);
  impl->terminate = std::move(*terminate);
  impl->wakeup = adopt_handle(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!impl->wakeup) return std::unexpected(last_os_error("create event"));
  g_interrupt_event = handle_of(impl->interrupt);
  g_terminate_event = handle_of(impl->terminate);
  if (!::SetConsoleCtrlHandler(on_console_control, TRUE)) {
    g_interrupt_event = nullptr;
    g_terminate_event = nullptr;
    return std::unexpected(last_os_error("install the console control handler"));
  }
  impl->handler_installed = true;
  return ShutdownSignals(std::move(impl));
}

ShutdownSignals::ShutdownSignals(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ShutdownSignals::ShutdownSignals(ShutdownSignals&&) noexcept = default;
ShutdownSignals& ShutdownSignals::operator=(ShutdownSignals&&) noexcept = default;
ShutdownSignals::~ShutdownSignals() = default;

std::optional<StopSignal> ShutdownSignals::wait() {
  auto ready =
      wait_any({handle_of(impl_->interrupt), handle_of(impl_->terminate), handle_of(impl_->wakeup)},
               std::nullopt);
  if (!ready || !*ready) return std::nullopt;
  switch (**ready) {
    case 0: ::ResetEvent(handle_of(impl_->interrupt)); return StopSignal::kInterrupt;
    case 1: ::ResetEvent(handle_of(impl_->terminate)); return StopSignal::kTerminate;
    default: ::ResetEvent(handle_of(impl_->wakeup)); return std::nullopt;
  }
}

void ShutdownSignals::wake() { ::SetEvent(handle_of(impl_->wakeup)); }

std::expected<void, OsError> send_stop_signal(ProcessId pid, StopSignal signal) {
  const std::string object = std::to_string(pid);
  if (pid <= 0 || pid > std::numeric_limits<DWORD>::max()) {
    return std::unexpected(os_error(OsErrorKind::kNoProcess, "kill", object));
  }
  OsHandle event =
      adopt_handle(::OpenEventW(EVENT_MODIFY_STATE, FALSE, event_name(signal, pid).c_str()));
  if (!event) {
    // No such event: the process is gone, or it takes no stop requests.
    if (::GetLastError() == ERROR_FILE_NOT_FOUND)
      return std::unexpected(os_error(OsErrorKind::kNoProcess, "kill", object));
    return std::unexpected(last_os_error("kill", object));
  }
  if (!::SetEvent(handle_of(event))) return std::unexpected(last_os_error("kill", object));
  return {};
}

}  // namespace kiv::platform
