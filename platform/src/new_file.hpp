#pragma once
// NewFile: a file this process creates from nothing and writes, such as a download in progress.

#include <expected>
#include <string>
#include <string_view>

#include "platform/src/os_error.hpp"
#include "platform/src/os_handle.hpp"

namespace kiv::platform {

/// A newly created file open for writing, readable by the owner only. It is never opened
/// through a symlink nor as an existing file (a leftover at the path is removed first).
class NewFile {
 public:
  /// Creates the file at `path`.
  static std::expected<NewFile, OsError> create(const std::string& path);

  /// Writes every byte of `bytes`.
  std::expected<void, OsError> write(std::string_view bytes);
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
