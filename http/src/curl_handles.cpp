/*
 * Runs curl_global_init once per process, however many threads reach it first.
 */
#include "http/src/curl_handles.hpp"

#include <mutex>

namespace kiv::http {

void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace kiv::http
