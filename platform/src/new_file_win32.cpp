#include "platform/src/new_file.hpp"

#include <windows.h>

#include "platform/src/file_win32.hpp"
#include "platform/src/files.hpp"
#include "platform/src/handle_win32.hpp"
#include "platform/src/os_error_win32.hpp"
#include "platform/src/security_win32.hpp"

namespace kiv::platform {

std::expected<NewFile, OsError> NewFile::create(const std::string& path) {
  if (auto removed = remove_file(path); !removed) return std::unexpected(removed.error());
  auto security = PrivateSecurity::create();
  if (!security) return std::unexpected(security.error());
  auto file = open_file(path, GENERIC_WRITE, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, security->attributes(),
                        "open");
  if (!file) return std::unexpected(file.error());
  return NewFile(std::move(*file), path);
}

std::expected<void, OsError> NewFile::write(std::string_view bytes) {
  return write_all_to(handle_of(file_), bytes, path_);
}

std::expected<void, OsError> NewFile::sync() {
  if (!::FlushFileBuffers(handle_of(file_))) return std::unexpected(last_os_error("flush", path_));
  return {};
}

std::expected<void, OsError> NewFile::close() {
  if (!file_) return {};
  if (!::CloseHandle(NativeHandle::release(file_))) return std::unexpected(last_os_error("close", path_));
  return {};
}

}  // namespace kiv::platform
