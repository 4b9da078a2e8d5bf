// libFuzzer target for the frame readers: any input gives a frame or a positioned refusal, and
// every frame that is read writes back to a text that reads as the same frame.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "proto/src/json_form.hpp"

namespace {

template <class Frame>
void check(std::string_view text) {
  auto frame = kiv::proto::read_json<Frame>(text);
  if (!frame) {
    if (frame.error().column > text.size() || frame.error().text().empty()) __builtin_trap();
    return;
  }
  auto written = kiv::proto::write_json(*frame);
  if (!written) __builtin_trap();  // a frame that was read holds only declared values
  auto again = kiv::proto::read_json<Frame>(*written);
  if (!again || !(*again == *frame)) __builtin_trap();
  (void)kiv::proto::debug_string(*frame);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  check<kiv::proto::ClientFrame>(text);
  check<kiv::proto::DaemonFrame>(text);
  return 0;
}
