#pragma once
// NewFile: a file this process creates from nothing and writes, such as a download in progress.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "platform/src/os_error.hpp"
#include "platform/src/os_handle.hpp"

namespace kiv::platform {

/// A newly created file open for writing (and reading back), readable by the owner only. It is
/// never opened through a symlink nor as an existing file (a leftover at the path is removed
/// first).
class NewFile {
 public:
  /// Creates the file at `path`.
  static std::expected<NewFile, OsError> create(const std::string& path);

  /// Writes every byte of `bytes`.
  std::expected<void, OsError> write(std::string_view bytes);
  /// Reads `length` bytes from `offset` of what was written; a read that ends early (past
  /// the end of the file) fails.
  std::expected<std::string, OsError> read_at(std::uint64_t offset, std::size_t length) const;
  /// Flushes the written data to the device.
  std::expected<void, OsError> sync();
  /// Closes the file; a failure to close (data lost on the way) is an error.
  std::expected<void, OsError> close();

  const std::string& path() const { return path_; }

 private:
  NewFile(OsHandle file, std::string path) : file_(std::move(file)), path_(std::move(path)) {}
  OsHandle file_;
  std::string path_;
};

}  // namespace kiv::platform
