/*
 * Names the calling thread, and reads its name back, through the pthread naming calls.
 */
#include "platform/src/named_thread.hpp"

#include <pthread.h>

namespace kiv::platform {

void set_current_thread_name(const std::string& name) {
  (void)::pthread_setname_np(::pthread_self(), name.substr(0, kThreadNameBytes).c_str());
}

std::string current_thread_name() {
  // One byte more than the longest name, for the terminator. An empty string is returned when the
  // call fails.
  char name[kThreadNameBytes + 1] = {};
  if (::pthread_getname_np(::pthread_self(), name, sizeof name) != 0) return {};
  return name;
}

}  // namespace kiv::platform
