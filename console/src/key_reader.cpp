#include "console/src/key_reader.hpp"

#include <array>

#include "platform/src/console_input.hpp"

namespace kiv::console {

KeyReader::KeyReader(std::string unread) { decoder_.feed(unread, Clock::now()); }

std::expected<std::optional<Key>, platform::OsError> KeyReader::next(
    std::optional<Clock::time_point> deadline) {
  for (;;) {
    if (auto key = decoder_.next(Clock::now())) return key;
    const auto due = decoder_.decision_due();
    if (ended_) {
      // Nothing more can come: what is held is decided now.
      if (!due) return std::nullopt;
      if (auto key = decoder_.next(*due)) return key;
      continue;
    }
    // Bytes of an unfinished key are given their 30 ms whatever the caller's deadline; a
    // deadline that has passed still takes the input that is there.
    const auto wait_until = due ? due : deadline;
    std::array<char, 256> buffer;
    auto read = platform::read_input_until(buffer, wait_until);
    if (!read) return std::unexpected(read.error());
    if (read->ended) ended_ = true;
    decoder_.feed({buffer.data(), read->size}, Clock::now());
    if (read->size == 0 && !read->ended && !due) return std::nullopt;  // the deadline passed
  }
}

}  // namespace kiv::console
