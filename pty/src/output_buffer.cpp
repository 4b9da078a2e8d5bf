/*
 * Keeps a terminal's newest output in a ring whose storage grows up to a limit. head_ and size_
 * mark the held span inside ring_, and ring_.size() is the capacity. append grows the storage
 * first, then drops the oldest bytes, then copies the new ones with wraparound. Reads address
 * bytes relative to the oldest held byte.
 */
#include "pty/src/output_buffer.hpp"

#include <algorithm>
#include <cstring>

namespace kiv::pty {

namespace {
constexpr std::size_t kFirstCapacity = 64 * 1024;
}

// The ring starts at the smaller of the limit and 64 KiB: a 1 MiB limit starts with 64 KiB.
OutputBuffer::OutputBuffer(std::size_t limit)
    : ring_(std::min(std::max<std::size_t>(limit, 1), kFirstCapacity)),
      limit_(std::max<std::size_t>(limit, 1)) {}

void OutputBuffer::append(std::string_view bytes) {
  if (bytes.empty()) return;
  // Only the last `limit_` bytes of an oversized append can survive, so the rest are never copied.
  if (bytes.size() > limit_) bytes = bytes.substr(bytes.size() - limit_);
  // Room first: a growth that fails leaves the buffer as it was.
  const std::size_t held_after = std::min(size_ + bytes.size(), limit_);
  if (held_after > ring_.size()) grow_to(held_after);
  // Dropping comes after growing because grow_to copies the held bytes to index 0.
  if (size_ + bytes.size() > limit_) drop_front(size_ + bytes.size() - limit_);
  push_back(bytes);
}

std::string OutputBuffer::copy_from(std::size_t position, std::size_t count) const {
  std::string out;
  append_to(out, position, count);
  return out;
}

void OutputBuffer::append_to(std::string& out, std::size_t position, std::size_t count) const {
  // A position at or past the held bytes leaves `out` unchanged.
  if (position >= size_) return;
  const std::size_t length = std::min(size_ - position, count);
  const std::size_t before = out.size();
  // The callback is not told the size asked for (libstdc++ 12 passes the capacity instead),
  // so the bytes are placed by `before`.
  out.resize_and_overwrite(before + length, [&](char* data, std::size_t) {
    std::size_t start = (head_ + position) % ring_.size();
    // When the span does not wrap, `first` equals `length` and the second copy moves nothing.
    std::size_t first = std::min(length, ring_.size() - start);
    std::memcpy(data + before, ring_.data() + start, first);
    std::memcpy(data + before + first, ring_.data(), length - first);
    return before + length;
  });
}

void OutputBuffer::grow_to(std::size_t needed) {
  std::size_t capacity = ring_.size();
  while (capacity < needed) capacity = std::min(capacity * 2, limit_);
  std::vector<char> grown(capacity);
  std::size_t first = std::min(size_, ring_.size() - head_);
  std::memcpy(grown.data(), ring_.data() + head_, first);
  std::memcpy(grown.data() + first, ring_.data(), size_ - first);
  ring_ = std::move(grown);
  head_ = 0;
}

void OutputBuffer::drop_front(std::size_t count) {
  head_ = (head_ + count) % ring_.size();
  size_ -= count;
}

void OutputBuffer::push_back(std::string_view bytes) {
  std::size_t tail = (head_ + size_) % ring_.size();
  std::size_t first = std::min(bytes.size(), ring_.size() - tail);
  std::memcpy(ring_.data() + tail, bytes.data(), first);
  std::memcpy(ring_.data(), bytes.data() + first, bytes.size() - first);
  size_ += bytes.size();
}

}  // namespace kiv::pty
