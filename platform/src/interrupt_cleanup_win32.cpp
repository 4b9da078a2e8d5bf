#include "platform/src/interrupt_cleanup.hpp"

#include <windows.h>

#include <atomic>

#include "platform/src/wide_win32.hpp"

// The console control handler runs on a thread the system starts for it; the process ends
// when the handlers have run. The file may still be open for the download: it was opened
// for shared deletion, so it goes when the process's handles close.

namespace kiv::platform {
namespace {

std::atomic<const wchar_t*> g_path{nullptr};

BOOL WINAPI remove_on_control(DWORD type) {
  if (type == CTRL_C_EVENT || type == CTRL_BREAK_EVENT || type == CTRL_CLOSE_EVENT) {
    if (const wchar_t* path = g_path.load()) ::DeleteFileW(path);
  }
  return FALSE;  // the earlier handlers, and the system's default, go on
}

}  // namespace

struct InterruptCleanup::Impl {
  std::wstring path;
  bool installed = false;
};

InterruptCleanup::InterruptCleanup(std::string path)
    : impl_(std::make_unique<Impl>(Impl{to_wide(path)})) {
  g_path = impl_->path.c_str();
  impl_->installed = ::SetConsoleCtrlHandler(remove_on_control, TRUE) != 0;
}

InterruptCleanup::~InterruptCleanup() {
  if (impl_->installed) ::SetConsoleCtrlHandler(remove_on_control, FALSE);
  g_path = nullptr;
}

}  // namespace kiv::platform
