#include "platform/src/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/src/fd.hpp"
#include "platform/src/user.hpp"

namespace kiv::platform {

std::expected<std::string, OsError> read_file(const std::string& path) {
  Fd fd(retry_eintr([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); }));
  if (!fd) return std::unexpected(last_os_error("open", path));
  std::string content;
  char buf[8192];
  for (;;) {
    const ssize_t n = retry_eintr([&] { return ::read(fd.get(), buf, sizeof buf); });
    if (n < 0) return std::unexpected(last_os_error("read", path));
    if (n == 0) return content;
    content.append(buf, static_cast<std::size_t>(n));
  }
}

std::expected<void, OsError> write_file_atomic(const std::string& path, const std::string& tmp_path,
                                               std::string_view bytes) {
  ::unlink(tmp_path.c_str());  // a leftover of an earlier failed write; the create below decides
  Fd fd(retry_eintr([&] {
    return ::open(tmp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  }));
  if (!fd) return std::unexpected(last_os_error("create", tmp_path));
  if (auto written = write_all_to(fd.get(), bytes, tmp_path); !written) return written;
  if (retry_eintr([&] { return ::fsync(fd.get()); }) != 0) {
    return std::unexpected(last_os_error("flush", tmp_path));
  }
  if (::close(fd.release()) != 0 && errno != EINTR) {
    return std::unexpected(last_os_error("close", tmp_path));
  }
  if (::rename(tmp_path.c_str(), path.c_str()) != 0) {
    return std::unexpected(last_os_error("rename", tmp_path));
  }
  return {};
}

std::expected<void, OsError> create_dirs(const std::string& path) {
  if (path.empty()) return {};
  struct stat st{};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    errno = ENOTDIR;
    return std::unexpected(last_os_error("create directory", path));
  }
  const std::string parent = std::filesystem::path(path).parent_path().string();
  if (!parent.empty() && parent != path) {
    if (auto made = create_dirs(parent); !made) return made;
  }
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    return std::unexpected(last_os_error("create directory", path));
  }
  // Another process may have made it meanwhile; it must still be a directory.
  if (::stat(path.c_str(), &st) != 0) return std::unexpected(last_os_error("create directory", path));
  if (!S_ISDIR(st.st_mode)) {
    errno = ENOTDIR;
    return std::unexpected(last_os_error("create directory", path));
  }
  return {};
}

std::expected<std::string, OsError> make_temp_dir(const std::string& prefix) {
  std::string path = temp_dir() + "/" + prefix + "XXXXXX";
  if (::mkdtemp(path.data()) == nullptr) return std::unexpected(last_os_error("create directory", path));
  return path;
}

std::expected<void, OsError> remove_file(const std::string& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    return std::unexpected(last_os_error("remove", path));
  }
  return {};
}

}  // namespace kiv::platform
