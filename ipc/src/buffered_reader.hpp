#pragma once
// BufferedReader: line reads with a hard bound over any byte source.

#include <cstddef>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "ipc/src/io_error.hpp"

namespace kiv::ipc {

/// Reads some bytes into the span (waiting for at least one); 0 means the stream ended.
using ReadSome = std::function<std::expected<std::size_t, IoError>(std::span<char>)>;

/// A read buffer in front of a byte source; never consumes bytes past the line it returns.
class BufferedReader {
 public:
  static constexpr std::size_t kDefaultCapacity = 8192;
  explicit BufferedReader(ReadSome source, std::size_t capacity = kDefaultCapacity);

  /// Appends to `line` the bytes up to and including the next line feed, but at most
  /// `max_bytes` of them; gives how many were appended (0: the stream ended before any).
  std::expected<std::size_t, IoError> read_line(std::string& line, std::size_t max_bytes);

 private:
  ReadSome source_;
  std::vector<char> buf_;
  std::size_t begin_ = 0;  // first unread byte in buf_
  std::size_t end_ = 0;    // one past the last filled byte
};

}  // namespace kiv::ipc
