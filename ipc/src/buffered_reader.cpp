#include "ipc/src/buffered_reader.hpp"

#include <algorithm>

namespace kiv::ipc {

BufferedReader::BufferedReader(ReadSome source, std::size_t capacity)
    : source_(std::move(source)), buf_(capacity) {}

std::expected<std::size_t, IoError> BufferedReader::read_line(std::string& line,
                                                              std::size_t max_bytes) {
  std::size_t taken = 0;
  while (taken < max_bytes) {
    if (begin_ == end_) {
      auto got = source_(std::span<char>(buf_));
      if (!got) return std::unexpected(got.error());
      if (*got == 0) break;
      begin_ = 0;
      end_ = *got;
    }
    const auto first = buf_.begin() + static_cast<std::ptrdiff_t>(begin_);
    const auto last =
        first + static_cast<std::ptrdiff_t>(std::min(end_ - begin_, max_bytes - taken));
    const auto newline = std::find(first, last, '\n');
    const bool found = newline != last;
    const auto stop = found ? newline + 1 : last;
    line.append(first, stop);
    const auto n = static_cast<std::size_t>(stop - first);
    begin_ += n;
    taken += n;
    if (found) break;
  }
  return taken;
}

}  // namespace kiv::ipc
