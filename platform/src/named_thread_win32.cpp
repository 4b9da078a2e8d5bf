/*
 * Names threads through kernel32's thread description calls, found at run time. When a call is
 * absent, setting does nothing and reading gives an empty name.
 */
#include "platform/src/named_thread.hpp"

#include <windows.h>

#include "platform/src/wide_win32.hpp"

namespace kiv::platform {

namespace {

// Thread descriptions came with Windows 10 1607; looked up so that older systems still run.
using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
using GetDescription = HRESULT(WINAPI*)(HANDLE, PWSTR*);

template <class F>
F kernel_function(const char* name) {
  // GetModuleHandleW neither loads nor frees the module. A missing module or export gives null.
  const HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
  if (kernel == nullptr) return nullptr;
  return reinterpret_cast<F>(reinterpret_cast<void*>(::GetProcAddress(kernel, name)));
}

}  // namespace

void set_current_thread_name(const std::string& name) {
  // Looked up on the first call only, then reused.
  static const auto set_description = kernel_function<SetDescription>("SetThreadDescription");
  if (set_description != nullptr)
    (void)set_description(::GetCurrentThread(), to_wide(name.substr(0, kThreadNameBytes)).c_str());
}

std::string current_thread_name() {
  static const auto get_description = kernel_function<GetDescription>("GetThreadDescription");
  if (get_description == nullptr) return {};
  wchar_t* description = nullptr;
  // A failed call, or one that returns no buffer, reads as an empty name.
  if (FAILED(get_description(::GetCurrentThread(), &description)) || description == nullptr)
    return {};
  // The description buffer is the caller's to free, so it is released with LocalFree after
  // conversion.
  std::string name = from_wide(description);
  ::LocalFree(description);
  return name;
}

}  // namespace kiv::platform
