#pragma once
// The per-file rules of a scan, applied to a whole file list on a small pool of threads.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/src/dir_tree.hpp"

namespace kiv::scan {

/// Files larger than this are counted as large and never read.
inline constexpr std::size_t kLargeFileBytes = 2 * 1024 * 1024;

/// What the per-file rules made of one listed path.
enum class FileVerdict {
  kCounted,     // a text file; its lines are counted
  kBinary,      // kept with 0 lines: a NUL among its first bytes
  kLarge,       // kept with 0 lines: over kLargeFileBytes
  kUnreadable,  // left out: missing, not openable or not readable, or a FIFO, socket or device
  kLeftOut,     // left out without counting: a directory or a link
};

/// The verdict on one path and its line count (0 unless counted).
struct FileMeasure {
  FileVerdict verdict = FileVerdict::kLeftOut;
  std::uint64_t lines = 0;
  bool operator==(const FileMeasure&) const = default;
};

/// The verdict on one file, given what reading it found (`content` is what was read).
FileMeasure judge(const std::expected<platform::FileRead, platform::OsError>& read,
                  std::string_view content);

/// Measures every path of `paths` (relative to `tree`'s root) on up to `threads` threads;
/// result i belongs to paths[i], so the outcome is the same whatever the threads do.
/// Rethrows on the calling thread what a worker threw (such as running out of memory).
std::vector<FileMeasure> measure_files(const platform::DirTree& tree,
                                       const std::vector<std::string>& paths, unsigned threads);

/// The pool size for this machine: its cores, at most 8.
unsigned default_threads();

}  // namespace kiv::scan
