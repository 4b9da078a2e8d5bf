#include "platform/src/dir_tree.hpp"
#include "platform/src/dir_tree_walk.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "platform/src/fd_posix.hpp"
#include "platform/src/os_error_posix.hpp"

namespace kiv::platform {

const std::string_view kOtherNameSeparators;

namespace {

EntryKind kind_of_mode(mode_t mode) {
  if (S_ISREG(mode)) return EntryKind::kRegular;
  if (S_ISDIR(mode)) return EntryKind::kDirectory;
  if (S_ISLNK(mode)) return EntryKind::kLink;
  return EntryKind::kOther;
}

/// The kind readdir reports; nothing when the file system leaves it open.
std::optional<EntryKind> kind_of_dirent(unsigned char type) {
  switch (type) {
    case DT_REG: return EntryKind::kRegular;
    case DT_DIR: return EntryKind::kDirectory;
    case DT_LNK: return EntryKind::kLink;
    case DT_UNKNOWN: return std::nullopt;
    default: return EntryKind::kOther;
  }
}

bool is_link_at(int dir, const std::string& name) {
  struct stat st {};
  return ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

/// Opens the directory `name` below `dir` without following a link; `flags` is O_PATH for
/// directories that are only passed through, O_RDONLY for one to list.
std::expected<OsHandle, OsError> open_below(int dir, const std::string& name, int flags) {
  OsHandle fd = adopt_fd(retry_eintr(
      [&] { return ::openat(dir, name.c_str(), flags | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); }));
  if (!fd) return std::unexpected(last_os_error("open", name));
  return fd;
}

/// Frees a DIR stream when it goes out of scope.
struct DirStream {
  DIR* dir = nullptr;
  ~DirStream() {
    if (dir) ::closedir(dir);
  }
};

}  // namespace

std::expected<DirTree, OsError> DirTree::open(const std::string& root) {
  OsHandle fd =
      adopt_fd(retry_eintr([&] { return ::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC); }));
  if (!fd) return std::unexpected(last_os_error("open", root));
  return DirTree(std::move(fd), root);
}

std::expected<DirListing, OsError> DirTree::list(std::string_view relative_dir) const {
  const std::string shown = relative_dir.empty() ? root_path_ : std::string(relative_dir);
  const auto parts = components(relative_dir);
  if (!parts) return std::unexpected(os_error(OsErrorKind::kInvalid, "list", shown));
  // Every directory on the way is passed through with O_PATH, never as a link; the last one
  // is opened for reading.
  OsHandle opened;
  if (parts->empty()) {
    opened = adopt_fd(retry_eintr(
        [&] { return ::openat(fd_of(root_), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
    if (!opened) return std::unexpected(last_os_error("list", shown));
  }
  for (std::size_t i = 0; i < parts->size(); ++i) {
    const int flags = i + 1 == parts->size() ? O_RDONLY : O_PATH;
    const int parent = fd_of(i == 0 ? root_ : opened);
    auto next = open_below(parent, std::string((*parts)[i]), flags);
    if (!next) return std::unexpected(about(next.error(), "list", shown));
    opened = std::move(*next);
  }

  DirStream stream{::fdopendir(fd_of(opened))};
  if (!stream.dir) return std::unexpected(last_os_error("list", shown));
  const int dir_fd = release_fd(opened);  // now owned by the stream
  DirListing listing;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(stream.dir);
    if (!entry) {
      if (errno != 0) return std::unexpected(last_os_error("list", shown));
      break;
    }
    const std::string_view entry_name(entry->d_name);
    if (entry_name == "." || entry_name == "..") continue;
    std::optional<EntryKind> kind = kind_of_dirent(entry->d_type);
    if (!kind) {
      struct stat st {};
      if (::fstatat(dir_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        ++listing.unreadable;
        continue;
      }
      kind = kind_of_mode(st.st_mode);
    }
    listing.entries.push_back(DirEntry{std::string(entry_name), *kind});
  }
  return listing;
}

std::expected<std::optional<OsHandle>, OsError> TreeFileReader::open_last_name(
    const OsHandle& parent) const {
  const std::string& name = open_names_.back();
  auto opened = open_below(fd_of(parent), name, O_PATH);
  if (opened) return std::move(*opened);
  if (is_link_at(fd_of(parent), name)) return std::nullopt;
  return std::unexpected(opened.error());
}

std::expected<FileRead, OsError> TreeFileReader::read(std::string_view relative, std::size_t limit,
                                                      std::span<char> buffer) {
  if (buffer.size() <= limit)
    return std::unexpected(os_error(OsErrorKind::kInvalid, "read", std::string(relative)));
  const auto [dir, base] = split_last(relative);
  if (!plain_name(base))
    return std::unexpected(os_error(OsErrorKind::kInvalid, "open", std::string(relative)));

  auto parent = open_dir(dir);
  if (!parent) return std::unexpected(about(parent.error(), "open", std::string(relative)));
  if (*parent == nullptr) return FileRead{FileReadOutcome::kLink};
  const int dir_fd = fd_of(**parent);
  name_.assign(base);

  auto classify = [&](const struct stat& st) {
    return settle_without_reading(kind_of_mode(st.st_mode), static_cast<std::uint64_t>(st.st_size),
                                  limit);
  };

  // The metadata decides first, so that a FIFO or a device is never opened at all.
  struct stat st {};
  if (::fstatat(dir_fd, name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return std::unexpected(last_os_error("stat", std::string(relative)));
  }
  if (auto settled = classify(st)) return *settled;

  // O_NONBLOCK and O_NOFOLLOW keep a file swapped for a FIFO or a link since the check from
  // blocking or leading out; fstat then checks what was really opened.
  OsHandle fd = adopt_fd(retry_eintr([&] {
    return ::openat(dir_fd, name_.c_str(),
                    O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  }));
  if (!fd) {
    if (errno == ELOOP) return FileRead{FileReadOutcome::kLink};
    return std::unexpected(last_os_error("open", std::string(relative)));
  }
  if (::fstat(fd_of(fd), &st) != 0)
    return std::unexpected(last_os_error("stat", std::string(relative)));
  if (auto settled = classify(st)) return *settled;

  const auto expected_size = static_cast<std::size_t>(st.st_size);
  std::size_t size = 0;
  while (size <= limit) {
    const std::size_t wanted = limit + 1 - size;
    const ssize_t n = retry_eintr([&] { return ::read(fd_of(fd), buffer.data() + size, wanted); });
    if (n < 0) return std::unexpected(last_os_error("read", std::string(relative)));
    if (n == 0) return FileRead{FileReadOutcome::kRead, size};
    size += static_cast<std::size_t>(n);
    // A regular file gives less than asked only at its end; when that end is where fstat
    // put it, the read that would return 0 can be saved (most files take a single read).
    if (static_cast<std::size_t>(n) < wanted && size == expected_size) {
      return FileRead{FileReadOutcome::kRead, size};
    }
  }
  return FileRead{FileReadOutcome::kTooLarge};  // it grew past the limit while being read
}

}  // namespace kiv::platform
