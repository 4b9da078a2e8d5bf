#pragma once
// FileBytes: what a check of a program's structure may read of a file, without holding it
// whole (a build weighs up to 512 MiB).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace kiv::update {

/// A file's length and any run of its bytes.
class FileBytes {
 public:
  virtual ~FileBytes() = default;
  virtual std::uint64_t size() const = 0;
  /// The `length` bytes from `offset`; nothing when they are not all there or cannot be read.
  virtual std::optional<std::string> read(std::uint64_t offset, std::size_t length) const = 0;
};

/// Whether `length` bytes from `offset` lie inside a file of `size` bytes (no sum can wrap).
inline bool lies_inside(std::uint64_t offset, std::uint64_t length, std::uint64_t size) {
  return offset <= size && length <= size - offset;
}

}  // namespace kiv::update
