#include "console/src/prompt.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "base/src/white_space.hpp"
#include "console/src/hidden_line.hpp"
#include "console/src/key_reader.hpp"
#include "console/src/raw_console.hpp"
#include "platform/src/console_input.hpp"
#include "platform/src/std_streams.hpp"

namespace kiv::console {

using platform::StdStream;

namespace {

/// Standard input as the prompts of one run share it: bytes read past one answer wait in the
/// buffer for the next prompt.
struct StdinBuffer {
  static StdinBuffer& instance() {
    static StdinBuffer buffer;
    return buffer;
  }

  /// Reads more input into `bytes`; false at the end of input.
  std::expected<bool, platform::OsError> fill() {
    if (ended) return false;
    std::array<char, 4096> chunk;
    auto read = platform::read_input_until(chunk, std::nullopt);
    if (!read) return std::unexpected(read.error());
    ended = read->ended;
    bytes.append(chunk.data(), read->size);
    return !ended;
  }

  std::string bytes;
  bool ended = false;
};

/// One line of plain input, without its line break; past the cap the rest of the line is read
/// and dropped.
std::expected<std::string, PromptFailure> read_visible_line() {
  auto& input = StdinBuffer::instance();
  std::string line;
  for (;;) {
    auto newline = input.bytes.find('\n');
    std::size_t length = std::min(newline, input.bytes.size());
    line.append(input.bytes, 0, std::min(length, HiddenLine::kMaxLineBytes - line.size()));
    if (newline != std::string::npos) {
      input.bytes.erase(0, newline + 1);
      return line;
    }
    input.bytes.clear();
    auto more = input.fill();
    if (!more) return std::unexpected(more.error());
    if (!*more && input.bytes.empty()) return line;
  }
}

/// One line typed at the raw console; nothing is echoed.
std::expected<std::string, PromptFailure> read_hidden_line() {
  auto& input = StdinBuffer::instance();
  KeyReader keys(std::exchange(input.bytes, {}));
  HiddenLine line;
  while (line.state() == HiddenLine::State::kTyping) {
    auto key = keys.next(std::nullopt);
    if (!key) return std::unexpected(key.error());
    // End of input ends the line, so a closed console never spins here.
    if (!*key) break;
    line.apply(**key);
  }
  input.bytes = keys.take_unread();
  input.ended = input.ended || keys.ended();
  if (line.state() == HiddenLine::State::kCancelled) return std::unexpected(PromptCancelled{});
  return line.text();
}

/// Writes `text` on stderr; a reader that has gone is no failure.
std::expected<void, platform::OsError> write_prompt(std::string_view text) {
  auto written = platform::write_all(StdStream::kErr, text);
  if (!written && !written.error().is(platform::OsErrorKind::kBrokenPipe))
    return std::unexpected(written.error());
  return {};
}

}  // namespace

std::expected<std::string, PromptFailure> prompt_line(std::string_view prompt, bool hidden) {
  std::expected<std::string, PromptFailure> line;
  if (!platform::is_console(StdStream::kIn)) {
    line = read_visible_line();
  } else if (!hidden) {
    if (auto shown = write_prompt(prompt); !shown) return std::unexpected(shown.error());
    line = read_visible_line();
  } else {
    // Raw before the prompt shows: keys typed as soon as it appears are never echoed.
    auto raw = RawConsole::enable(RawConsole::Use::kKeysOnly);
    if (!raw) return std::unexpected(raw.error());
    auto shown = write_prompt(prompt);
    line = shown ? read_hidden_line() : std::unexpected(shown.error());
    raw->restore();
    (void)write_prompt("\n");
  }
  if (!line) return line;
  return std::string(base::trim_white_space(*line));
}

}  // namespace kiv::console
