/*
 * Starts a detached thread that names itself before running the caller's body. A failure to create
 * the thread becomes an error string.
 */
#include "platform/src/named_thread.hpp"

#include <system_error>
#include <thread>

namespace kiv::platform {

std::expected<void, std::string> start_named_thread(std::string name, std::function<void()> body) {
  // Cut before capture, so the thread holds a name that already fits.
  if (name.size() > kThreadNameBytes) name.resize(kThreadNameBytes);
  try {
    std::thread worker([name = std::move(name), body = std::move(body)] {
      set_current_thread_name(name);
      body();
    });
    worker.detach();
  } catch (const std::system_error& error) {
    return std::unexpected(std::string(error.what()));
  }
  return {};
}

}  // namespace kiv::platform
