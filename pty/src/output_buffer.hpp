#pragma once
// OutputBuffer: the newest bytes of a terminal's output, kept in a ring.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::pty {

/// A circular byte buffer that keeps the newest `limit` bytes appended to it. Its storage
/// starts small (at most 64 KiB) and grows on demand, never beyond the limit.
class OutputBuffer {
 public:
  /// `limit` 0 is taken as 1: the buffer always keeps the newest byte.
  explicit OutputBuffer(std::size_t limit);

  /// Appends `bytes`, dropping the oldest held bytes to stay within the limit.
  void append(std::string_view bytes);
  /// The number of bytes held.
  std::size_t size() const { return size_; }
  std::size_t limit() const { return limit_; }
  /// The room allocated so far.
  std::size_t capacity() const { return ring_.size(); }
  /// The held bytes from `position` (0 = oldest held byte) on, in order, at most `count`.
  std::string copy_from(std::size_t position, std::size_t count = SIZE_MAX) const;
  /// The same bytes appended to `out` (a reader that reuses one string allocates nothing
  /// once it has grown).
  void append_to(std::string& out, std::size_t position, std::size_t count = SIZE_MAX) const;

 private:
  void grow_to(std::size_t needed);
  void drop_front(std::size_t count);
  void push_back(std::string_view bytes);

  std::vector<char> ring_;
  std::size_t head_ = 0;  // index of the oldest held byte in ring_
  std::size_t size_ = 0;
  std::size_t limit_;
};

}  // namespace kiv::pty
