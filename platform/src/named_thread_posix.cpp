#include "platform/src/named_thread.hpp"

#include <pthread.h>

#include <system_error>
#include <thread>

namespace kiv::platform {

std::expected<void, std::string> start_named_thread(std::string name, std::function<void()> body) {
  if (name.size() > kThreadNameBytes) name.resize(kThreadNameBytes);
  try {
    std::thread worker([name = std::move(name), body = std::move(body)] {
      (void)::pthread_setname_np(::pthread_self(), name.c_str());
      body();
    });
    worker.detach();
  } catch (const std::system_error& error) {
    return std::unexpected(std::string(error.what()));
  }
  return {};
}

std::string current_thread_name() {
  char name[kThreadNameBytes + 1] = {};
  if (::pthread_getname_np(::pthread_self(), name, sizeof name) != 0) return {};
  return name;
}

}  // namespace kiv::platform
