#include "platform/src/dir_tree.hpp"
#include "platform/src/dir_tree_walk.hpp"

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

// A drive letter's colon and the backslash lead elsewhere as much as "/" does.
const std::string_view kOtherNameSeparators = "\\:";

namespace {

EntryKind kind_of(DWORD attributes) {
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return EntryKind::kLink;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return EntryKind::kDirectory;
  if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) return EntryKind::kOther;
  return EntryKind::kRegular;
}

/// Opens `path` as itself, for reading its entries (a directory) or its content.
OsHandle open_as_itself(const std::string& path, DWORD access) {
  return adopt_handle(::CreateFileW(
      to_wide(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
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
  if (kind == EntryKind::kLink)
    return std::unexpected(os_error(OsErrorKind::kSymlink, "open", shown));
  if (kind != EntryKind::kDirectory)
    return std::unexpected(os_error_from_win32(ERROR_DIRECTORY, "open", shown));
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
  OsHandle dir = adopt_handle(::CreateFileW(
      to_wide(root).c_str(), FILE_LIST_DIRECTORY | SYNCHRONIZE, FILE_SHARE_READ | FILE_SHARE_WRITE,
      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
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
    if (!dir) return std::unexpected(about(dir.error(), "list", shown));
    held.push_back(std::move(*dir));
  }

  WIN32_FIND_DATAW found{};
  const std::wstring pattern = to_wide(below(path, "*"));
  const HANDLE search =
      ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr,
                         FIND_FIRST_EX_LARGE_FETCH);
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

std::expected<std::optional<OsHandle>, OsError> TreeFileReader::open_last_name(
    const OsHandle&) const {
  // The parent is held open; the name is opened by its whole path.
  std::string path = tree_->root_path_;
  for (const auto& name : open_names_) path = below(path, name);
  auto opened = open_directory(path, open_names_.back());
  if (opened) return std::move(*opened);
  if (opened.error().is(OsErrorKind::kSymlink)) return std::nullopt;
  return std::unexpected(opened.error());
}

std::expected<FileRead, OsError> TreeFileReader::read(std::string_view relative, std::size_t limit,
                                                      std::span<char> buffer) {
  if (buffer.size() <= limit)
    return std::unexpected(os_error(OsErrorKind::kInvalid, "read", std::string(relative)));
  const std::string shown(relative);
  const auto [dir, base] = split_last(relative);
  if (!plain_name(base)) return std::unexpected(os_error(OsErrorKind::kInvalid, "open", shown));

  auto parent = open_dir(dir);
  if (!parent) return std::unexpected(about(parent.error(), "open", shown));
  if (*parent == nullptr) return FileRead{FileReadOutcome::kLink};
  std::string path = tree_->root_path_;
  for (const auto& name : open_names_) path = below(path, name);
  name_.assign(base);
  path = below(path, name_);

  OsHandle file = open_as_itself(path, GENERIC_READ);
  if (!file) return std::unexpected(last_os_error("open", shown));
  auto attributes = attributes_of(handle_of(file), shown);
  if (!attributes) return std::unexpected(attributes.error());
  EntryKind kind = kind_of(*attributes);
  std::uint64_t file_size = 0;
  if (kind == EntryKind::kRegular && ::GetFileType(handle_of(file)) != FILE_TYPE_DISK)
    kind = EntryKind::kOther;
  if (kind == EntryKind::kRegular) {
    auto info = standard_info(handle_of(file), shown);
    if (!info) return std::unexpected(info.error());
    file_size = static_cast<std::uint64_t>(info->EndOfFile.QuadPart);
  }
  if (auto settled = settle_without_reading(kind, file_size, limit)) return *settled;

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
