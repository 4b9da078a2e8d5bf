#include "demon/src/clock.hpp"

namespace kiv::demon {

std::int64_t unix_ms_of(std::chrono::system_clock::time_point at) {
  // The clock's own representation bounds the result, so it always fits in 64 bits.
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
  return ms < 0 ? 0 : static_cast<std::int64_t>(ms);
}

std::int64_t now_unix_ms() { return unix_ms_of(std::chrono::system_clock::now()); }

}  // namespace kiv::demon
