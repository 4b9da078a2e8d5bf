#include "platform/src/stdin_reader.hpp"

#include "platform/src/console_win32.hpp"
#include "platform/src/handle_win32.hpp"
#include "platform/src/wait_win32.hpp"

namespace kiv::platform {

namespace {

// An anonymous pipe cannot be waited on: how often one is looked at while it is empty.
constexpr auto kPipePollInterval = std::chrono::milliseconds(10);

}  // namespace

std::expected<StdinReader, OsError> StdinReader::create() {
  auto stopped = Wakeup::create();
  if (!stopped) return std::unexpected(stopped.error());
  return StdinReader(std::move(*stopped));
}

std::expected<std::size_t, OsError> StdinReader::read(std::span<char> into) const {
  const HANDLE input = std_handle(StdStream::kIn);
  if (input == nullptr || input == INVALID_HANDLE_VALUE) return 0;
  const bool console = is_console_handle(input);
  for (;;) {
    if (stopped_.is_signaled()) return 0;
    if (console) {
      // A console input handle is signaled while it holds events.
      auto ready = wait_any({input, handle_of(stopped_)}, std::nullopt);
      if (!ready) return std::unexpected(ready.error());
      if (**ready == 1) return 0;
      auto has_text = console_has_text(input);
      if (!has_text) return std::unexpected(has_text.error());
      if (*has_text) return read_console_text(input, into);
      continue;
    }
    bool ended = false;
    auto n = read_available(input, into, ended);
    if (!n || *n > 0 || ended) return n;
    auto stop =
        wait_any({handle_of(stopped_)}, std::chrono::steady_clock::now() + kPipePollInterval);
    if (!stop) return std::unexpected(stop.error());
  }
}

}  // namespace kiv::platform
