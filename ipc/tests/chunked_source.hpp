#pragma once
// ChunkedSource: a byte source for tests that hands out its bytes in chosen chunk sizes.

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "ipc/src/buffered_reader.hpp"

namespace kiv::ipc {

/// Serves `data` in reads of the given sizes (the last size repeats), then the end of the
/// stream, or `fail_at_end` when set.
struct ChunkedSource {
  ChunkedSource(std::string bytes, std::vector<std::size_t> chunk_sizes)
      : data(std::move(bytes)), chunks(std::move(chunk_sizes)) {}

  ReadSome reader() {
    return [this](std::span<char> buf) -> std::expected<std::size_t, IoError> {
      if (pos == data.size()) {
        if (fail_at_end) return std::unexpected(*fail_at_end);
        return 0;
      }
      const std::size_t want = chunks[std::min(calls++, chunks.size() - 1)];
      const std::size_t n = std::min({want, buf.size(), data.size() - pos});
      std::memcpy(buf.data(), data.data() + pos, n);
      pos += n;
      return n;
    };
  }

  std::string data;
  std::vector<std::size_t> chunks;
  std::optional<IoError> fail_at_end;
  std::size_t pos = 0;
  std::size_t calls = 0;
};

}  // namespace kiv::ipc
