#include "platform/src/locked_file.hpp"

#include "platform/src/files.hpp"

namespace kiv::platform {

std::string FileLock::read_note(const std::string& path) {
  // A note is a line or two; anything else in the lock file is not one.
  constexpr std::size_t kNoteLimit = 4096;
  return read_regular_file(lock_sibling(path), kNoteLimit).value_or("");
}

std::expected<void, OsError> write_file_locked(const std::string& path, std::string_view bytes) {
  auto lock = FileLock::acquire(path);
  if (!lock) return std::unexpected(lock.error());
  return write_file_atomic(path, bytes);
}

}  // namespace kiv::platform
