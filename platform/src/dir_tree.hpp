#pragma once
// Reading a directory tree without ever following a symbolic link, so that nothing outside
// its root is reached: directory listings and whole reads of small regular files.
//
//   auto tree = DirTree::open("/src/repo");
//   auto listing = tree->list("src");               // names and kinds, links not followed
//   TreeFileReader reader(*tree);                    // one per thread
//   auto read = reader.read("src/main.c", limit, buffer);

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/src/os_error.hpp"
#include "platform/src/os_handle.hpp"

namespace kiv::platform {

/// What an entry is by its own metadata; a link is never followed to learn more.
enum class EntryKind {
  kRegular,
  kDirectory,
  kLink,   // a symbolic link
  kOther,  // a FIFO, socket or device
};

/// One entry of a listed directory.
struct DirEntry {
  std::string name;  // raw bytes, as the file system holds them
  EntryKind kind = EntryKind::kOther;
  bool operator==(const DirEntry&) const = default;
};

/// The entries of one directory ("." and ".." left out), in the order the system gave them.
struct DirListing {
  std::vector<DirEntry> entries;
  std::uint64_t unreadable = 0;  // entries whose kind could not be learned (left out)
};

/// What reading one file of a tree found.
enum class FileReadOutcome {
  kRead,        // the whole content is in the buffer
  kTooLarge,    // larger than the limit; not read (or stopped at limit + 1 bytes)
  kDirectory,   // a directory, not read
  kLink,        // a link, or a path that passes through one; not followed
  kNotRegular,  // a FIFO, socket or device; never opened for reading
};

/// The result of TreeFileReader::read.
struct FileRead {
  FileReadOutcome outcome = FileReadOutcome::kRead;
  std::size_t size = 0;  // bytes placed in the buffer (kRead only)
};

/// An open directory tree. Relative paths are "/"-separated raw bytes below the root; one
/// with an empty, "." or ".." component is refused, and a link met on the way is never
/// followed. Threads may share it: it holds only the handle of the root.
class DirTree {
 public:
  /// Opens the directory at `root` (links in `root` itself are resolved by the system).
  static std::expected<DirTree, OsError> open(const std::string& root);

  /// The entries of the directory at `relative_dir` ("" is the root). A directory on the
  /// way that is a link fails like a missing one.
  std::expected<DirListing, OsError> list(std::string_view relative_dir) const;

  const std::string& root() const { return root_path_; }

 private:
  friend class TreeFileReader;
  DirTree(OsHandle root, std::string path) : root_(std::move(root)), root_path_(std::move(path)) {}

  OsHandle root_;
  std::string root_path_;
};

/// Reads files of one DirTree in turn. It keeps the directories of the last path open, so a
/// sorted list of paths opens each directory once. Not for sharing between threads.
class TreeFileReader {
 public:
  explicit TreeFileReader(const DirTree& tree) : tree_(&tree) {}

  /// Reads the regular file at `relative` into `buffer` when it holds at most `limit` bytes;
  /// `buffer` must have room for `limit` + 1 bytes, and no more than that is ever read.
  /// Directories, links and special files are reported, not opened for reading. Fails when
  /// the file or a directory above it is missing or cannot be opened or read.
  std::expected<FileRead, OsError> read(std::string_view relative, std::size_t limit,
                                        std::span<char> buffer);

 private:
  /// The directory `dir` ("/"-separated, "" = root), opened through the cache; null when a
  /// component of it is a link.
  std::expected<const OsHandle*, OsError> open_dir(std::string_view dir);
  /// Opens the directory `open_names_.back()` inside `parent`, the directory of the names
  /// before it, without following a link (each system its own way); none when it is a link.
  std::expected<std::optional<OsHandle>, OsError> open_last_name(const OsHandle& parent) const;

  const DirTree* tree_;
  std::vector<std::string> open_names_;  // components of the cached directory path
  std::vector<OsHandle> open_dirs_;      // open_dirs_[i] is the directory open_names_[0..i]
  std::string name_;                     // the file name being read, kept to reuse its room
};

}  // namespace kiv::platform
