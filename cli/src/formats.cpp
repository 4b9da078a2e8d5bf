#include "cli/src/formats.hpp"

#include "cli/src/style.hpp"
#include "platform/src/clock.hpp"

namespace kiv::cli {
namespace {

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

std::string format_age(std::int64_t then_ms) {
  return format_age(then_ms, platform::unix_time_ms());
}

std::size_t visible_width(std::string_view text) {
  std::size_t width = 0;
  for (char c : strip_styles(text)) {
    if (!is_continuation(static_cast<unsigned char>(c))) ++width;
  }
  return width;
}

}  // namespace kiv::cli
