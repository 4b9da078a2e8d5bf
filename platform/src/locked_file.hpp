#pragma once
// Home files that two processes may write (the daemon and a command): an exclusive lock beside
// the file for the whole write. They are read with read_regular_file (files.hpp).

#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/src/files.hpp"
#include "platform/src/os_error.hpp"

namespace kiv::platform {

/// An exclusive lock on `<path>.lock`, held until the value is destroyed. Writers of the same
/// file take it around their whole read-check-write, so one never overwrites the other's
/// newer content unseen.
class FileLock {
 public:
  /// Waits until the lock is free and takes it (the lock file is created private if needed).
  static std::expected<FileLock, OsError> acquire(const std::string& path);
  /// Takes the lock if it is free; none when another holder has it.
  static std::expected<std::optional<FileLock>, OsError> try_acquire(const std::string& path);

  /// Leaves `note` in the lock file, for those who find the lock taken (read_note).
  std::expected<void, OsError> leave_note(std::string_view note);
  /// The note that the holder of the lock of `path` left; empty when there is none.
  static std::string read_note(const std::string& path);

  FileLock(FileLock&&) noexcept;
  FileLock& operator=(FileLock&&) noexcept;
  ~FileLock();

 private:
  struct Impl;
  explicit FileLock(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

/// write_file_atomic (files.hpp) while holding FileLock::acquire(path).
std::expected<void, OsError> write_file_locked(const std::string& path, std::string_view bytes);

}  // namespace kiv::platform
