#include "platform/src/named_thread.hpp"

#include <windows.h>

#include <system_error>
#include <thread>

#include "platform/src/wide_win32.hpp"

namespace kiv::platform {

namespace {

// Thread descriptions came with Windows 10 1607; looked up so that older systems still run.
using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
using GetDescription = HRESULT(WINAPI*)(HANDLE, PWSTR*);

template <class F>
F kernel_function(const char* name) {
  const HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
  if (kernel == nullptr) return nullptr;
  return reinterpret_cast<F>(reinterpret_cast<void*>(::GetProcAddress(kernel, name)));
}

}  // namespace

std::expected<void, std::string> start_named_thread(std::string name, std::function<void()> body) {
  if (name.size() > kThreadNameBytes) name.resize(kThreadNameBytes);
  try {
    std::thread worker([name = std::move(name), body = std::move(body)] {
      static const auto set_description = kernel_function<SetDescription>("SetThreadDescription");
      if (set_description != nullptr) (void)set_description(::GetCurrentThread(), to_wide(name).c_str());
      body();
    });
    worker.detach();
  } catch (const std::system_error& error) {
    return std::unexpected(std::string(error.what()));
  }
  return {};
}

std::string current_thread_name() {
  static const auto get_description = kernel_function<GetDescription>("GetThreadDescription");
  if (get_description == nullptr) return {};
  wchar_t* description = nullptr;
  if (FAILED(get_description(::GetCurrentThread(), &description)) || description == nullptr) return {};
  std::string name = from_wide(description);
  ::LocalFree(description);
  return name;
}

}  // namespace kiv::platform
