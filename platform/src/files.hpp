#pragma once
// Files: whole reads, private atomic writes, private appending, directory creation.

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "platform/src/os_error.hpp"
#include "platform/src/os_handle.hpp"

namespace kiv::platform {

/// Home files are small; anything larger is not one of ours.
inline constexpr std::size_t kHomeFileLimit = std::size_t{1} << 20;

/// The whole content of the file at `path`, as raw bytes. For files that are not the user's
/// to plant (the system's own); every home file is read with read_regular_file.
std::expected<std::string, OsError> read_file(const std::string& path);

/// The content of `path` when it is a regular file of at most `limit` bytes, read without
/// blocking and without following a link: a symbolic link fails with kSymlink, a pipe,
/// device or socket with kNotRegular, a directory with "Is a directory", a larger file with
/// kTooLarge. The one way to read a file in the home, which others may have replaced by
/// anything.
std::expected<std::string, OsError> read_regular_file(const std::string& path,
                                                      std::size_t limit = kHomeFileLimit);

/// The sibling through which `path` is written whole: `path` and ".tmp". Private, like the
/// file it replaces.
inline std::string tmp_sibling(const std::string& path) { return path + ".tmp"; }

/// The sibling whose lock guards `path` (FileLock, a daemon's endpoint): `path` and ".lock".
inline std::string lock_sibling(const std::string& path) { return path + ".lock"; }

/// Replaces the file at `path` with `bytes` so that readers see the old or the new content,
/// never a mix: the bytes go to tmp_sibling(path) (a leftover there is removed first; the
/// file is created new, never through a symlink, readable by the owner only), are flushed to
/// the device, and the file is renamed over `path`. On failure `path` is unchanged; a
/// temporary file left by a failed step is removed by the next write.
std::expected<void, OsError> write_file_atomic(const std::string& path, std::string_view bytes);

/// Opens `path` for appending, creating it readable by the owner only when missing; a
/// symbolic link or anything but a regular file at `path` is refused, and a file others may
/// read is made private. For logs and journals, and the output files of children.
std::expected<OsHandle, OsError> open_append_private(const std::string& path);

/// Writes every byte of `bytes` to the open file `file`. A failure names `object` (a path,
/// or empty) in its error.
std::expected<void, OsError> write_all(const OsHandle& file, std::string_view bytes,
                                       const std::string& object = {});

/// Creates the directory `path` and its missing parents, new ones with mode 0700; an existing
/// directory is fine.
std::expected<void, OsError> create_dirs(const std::string& path);

/// Makes a new, empty directory (mode 0700) under the system's temporary directory whose
/// name starts with `prefix`; gives its path.
std::expected<std::string, OsError> make_temp_dir(const std::string& prefix);

/// Renames the file `from` to `to`, replacing a file there, even one that another process
/// still has open (its holder keeps its handle; the name is `from`'s at once). Whoever has
/// `from` open goes on writing to it under its new name.
std::expected<void, OsError> rename_file(const std::string& from, const std::string& to);

/// Removes the file at `path`; a file that is already gone is fine.
std::expected<void, OsError> remove_file(const std::string& path);

}  // namespace kiv::platform
