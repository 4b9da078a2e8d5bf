#include "platform/src/dir_tree.hpp"

#include <windows.h>

#include <algorithm>
#include <optional>

#include "platform/src/handle_win32.hpp"
#include "platform/src/os_error_win32.hpp"
#include "platform/src/wide_win32.hpp"

// Windows has no openat: entries are opened by their whole path, each as itself (a reparse
// point, link or junction, is never followed). The directories on the way are held open
// without delete sharing, and a directory with an open handle inside it cannot be renamed,
// so the path keeps naming what was checked.

namespace kiv::platform {

namespace {

/// A component we may look up below a directory: one plain name, nothing that climbs out.
bool plain_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("\0/\\:", 4)) == std::string_view::npos;
}

std::optional<std::vector<std::string_view>> components(std::string_view path) {
  std::vector<std::string_view> parts;
  if (path.empty()) return parts;
  for (;;) {
    const auto slash = path.find('/');
    const std::string_view part = path.substr(0, slash);
    if (!plain_name(part)) return std::nullopt;
    parts.push_back(part);
    if (slash == std::string_view::npos) return parts;
    path.remove_prefix(slash + 1);
  }
}

EntryKind kind_of(DWORD attributes) {
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return EntryKind::kLink;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return EntryKind::kDirectory;
  if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) return EntryKind::kOther;
  return EntryKind::kRegular;
}

/// Opens `path` as itself, for reading its entries (a directory) or its content.
OsHandle open_as_itself(const std::string& path, DWORD access) {
  return adopt_handle(::CreateFileW(to_wide(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

std::expected<FILE_STANDARD_INFO, OsError> standard_info(HANDLE file, const std::string& shown) {
  FILE_STANDARD_INFO info{};
  if (!::GetFileInformationByHandleEx(file, FileStandardInfo, &info, sizeof info)) {
    return std::unexpected(last_os_error("stat", shown));
  }
  return info;
}

std::expected<DWORD, OsError> attributes_of(HANDLE file, const std::string& shown) {
  FILE_ATTRIBUTE_TAG_INFO info{};
  if (!::GetFileInformationByHandleEx(file, FileAttributeTagInfo, &info, sizeof info)) {
    return std::unexpected(last_os_error("stat", shown));
  }
  return info.FileAttributes;
}

/// The directory `name` inside `parent` (a path), held open; kSymlink when it is a link,
/// kNotDirectory when it is something else.
std::expected<OsHandle, OsError> open_directory(const std::string& path, const std::string& shown) {
  OsHandle dir = open_as_itself(path, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE);
  if (!dir) return std::unexpected(last_os_error("open", shown));
  auto attributes = attributes_of(handle_of(dir), shown);
  if (!attributes) return std::unexpected(attributes.error());
  const EntryKind kind = kind_of(*attributes);
  if (kind == EntryKind::kLink) return std::unexpected(os_error(OsErrorKind::kSymlink, "open", shown));
  if (kind != EntryKind::kDirectory) return std::unexpected(os_error_from_win32(ERROR_DIRECTORY, "open", shown));
  return dir;
}

std::string below(const std::string& dir, std::string_view name) {
  std::string path = dir;
  if (!path.empty() && path.back() != '\\' && path.back() != '/') path += '\\';
  path += name;
  return path;
}

}  // namespace

std::expected<DirTree, OsError> DirTree::open(const std::string& root) {
  // The root itself may be reached through links; only what lies below it is checked.
  OsHandle dir = adopt_handle(::CreateFileW(to_wide(root).c_str(), FILE_LIST_DIRECTORY | SYNCHRONIZE,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                            FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!dir) return std::unexpected(last_os_error("open", root));
  return DirTree(std::move(dir), root);
}

std::expected<DirListing, OsError> DirTree::list(std::string_view relative_dir) const {
  const std::string shown = relative_dir.empty() ? root_path_ : std::string(relative_dir);
  const auto parts = components(relative_dir);
  if (!parts) return std::unexpected(os_error(OsErrorKind::kInvalid, "list", shown));
  std::vector<OsHandle> held;  // pins every directory on the way while it is listed
  std::string path = root_path_;
  for (const auto part : *parts) {
    path = below(path, part);
    auto dir = open_directory(path, shown);
    if (!dir) {
      OsError error = dir.error();
      error.op = "list";
      return std::unexpected(error);
    }
    held.push_back(std::move(*dir));
  }

  WIN32_FIND_DATAW found{};
  const std::wstring pattern = to_wide(below(path, "*"));
  const HANDLE search = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found,
                                           FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (search == INVALID_HANDLE_VALUE) {
    if (::GetLastError() == ERROR_FILE_NOT_FOUND) return DirListing{};
    return std::unexpected(last_os_error("list", shown));
  }
  DirListing listing;
  do {
    const std::wstring_view name(found.cFileName);
    if (name == L"." || name == L"..") continue;
    listing.entries.push_back(DirEntry{from_wide(name), kind_of(found.dwFileAttributes)});
  } while (::FindNextFileW(search, &found));
  const DWORD code = ::GetLastError();
  ::FindClose(search);
  if (code != ERROR_NO_MORE_FILES) return std::unexpected(os_error_from_win32(code, "list", shown));
  return listing;
}

std::expected<const OsHandle*, OsError> TreeFileReader::open_dir(std::string_view dir) {
  std::size_t depth = 0;
  std::string path = tree_->root_path_;
  while (!dir.empty()) {
    const auto slash = dir.find('/');
    const std::string_view component = dir.substr(0, slash);
    dir = slash == std::string_view::npos ? std::string_view() : dir.substr(slash + 1);
    if (!plain_name(component) || (slash != std::string_view::npos && dir.empty())) {
      return std::unexpected(os_error(OsErrorKind::kInvalid, "open", std::string(component)));
    }
    path = below(path, component);
    if (depth < open_names_.size() && open_names_[depth] == component) {
      ++depth;
      continue;
    }
    open_names_.resize(depth);
    open_dirs_.resize(depth);
    auto opened = open_directory(path, std::string(component));
    if (!opened) {
      if (opened.error().is(OsErrorKind::kSymlink)) return nullptr;
      return std::unexpected(opened.error());
    }
    open_names_.emplace_back(component);
    open_dirs_.push_back(std::move(*opened));
    ++depth;
  }
  open_names_.resize(depth);
  open_dirs_.resize(depth);
  return depth == 0 ? &tree_->root_ : &open_dirs_.back();
}

std::expected<FileRead, OsError> TreeFileReader::read(std::string_view relative, std::size_t limit,
                                                      std::span<char> buffer) {
  if (buffer.size() <= limit) return std::unexpected(os_error(OsErrorKind::kInvalid, "read", std::string(relative)));
  const std::string shown(relative);
  const auto slash = relative.rfind('/');
  const std::string_view dir = slash == std::string_view::npos ? std::string_view() : relative.substr(0, slash);
  const std::string_view base = slash == std::string_view::npos ? relative : relative.substr(slash + 1);
  if (!plain_name(base)) return std::unexpected(os_error(OsErrorKind::kInvalid, "open", shown));

  auto parent = open_dir(dir);
  if (!parent) {
    OsError error = parent.error();
    error.op = "open";
    error.object = shown;
    return std::unexpected(error);
  }
  if (*parent == nullptr) return FileRead{FileReadOutcome::kLink};
  std::string path = tree_->root_path_;
  for (const auto& name : open_names_) path = below(path, name);
  name_.assign(base);
  path = below(path, name_);

  OsHandle file = open_as_itself(path, GENERIC_READ);
  if (!file) return std::unexpected(last_os_error("open", shown));
  auto attributes = attributes_of(handle_of(file), shown);
  if (!attributes) return std::unexpected(attributes.error());
  switch (kind_of(*attributes)) {
    case EntryKind::kDirectory: return FileRead{FileReadOutcome::kDirectory};
    case EntryKind::kLink: return FileRead{FileReadOutcome::kLink};
    case EntryKind::kOther: return FileRead{FileReadOutcome::kNotRegular};
    case EntryKind::kRegular: break;
  }
  if (::GetFileType(handle_of(file)) != FILE_TYPE_DISK) return FileRead{FileReadOutcome::kNotRegular};
  auto info = standard_info(handle_of(file), shown);
  if (!info) return std::unexpected(info.error());
  if (static_cast<std::uint64_t>(info->EndOfFile.QuadPart) > limit) return FileRead{FileReadOutcome::kTooLarge};

  std::size_t size = 0;
  while (size <= limit) {
    const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(limit + 1 - size, 1u << 30));
    DWORD n = 0;
    if (!::ReadFile(handle_of(file), buffer.data() + size, wanted, &n, nullptr)) {
      return std::unexpected(last_os_error("read", shown));
    }
    if (n == 0) return FileRead{FileReadOutcome::kRead, size};
    size += n;
  }
  return FileRead{FileReadOutcome::kTooLarge};  // it grew past the limit while being read
}

}  // namespace kiv::platform
