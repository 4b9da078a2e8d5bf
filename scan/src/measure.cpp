/*
 * Measures files in parallel. Workers take batches of indexes from a shared atomic counter and
 * read each file with their own reader and buffer. Each verdict goes into the slot of its path, so
 * results keep path order without locking. The first exception stops the others and is rethrown
 * after all have joined.
 */
#include "scan/src/measure.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "scan/src/content.hpp"

namespace kiv::scan {

namespace {

/// Paths a worker takes at once: contiguous runs keep its open directories useful, and the
/// shared counter is touched rarely.
constexpr std::size_t kBatch = 64;

using platform::FileReadOutcome;

}  // namespace

FileMeasure judge(const std::expected<platform::FileRead, platform::OsError>& read,
                  std::string_view content) {
  // A failed read, or a path that is not a regular file, directory or link, is unreadable;
  // directories and links are left out rather than counted as failures.
  if (!read) return {FileVerdict::kUnreadable};
  switch (read->outcome) {
    case FileReadOutcome::kDirectory:
    case FileReadOutcome::kLink: return {FileVerdict::kLeftOut};
    case FileReadOutcome::kNotRegular: return {FileVerdict::kUnreadable};
    case FileReadOutcome::kTooLarge: return {FileVerdict::kLarge};
    case FileReadOutcome::kRead: break;
  }
  if (looks_binary(content)) return {FileVerdict::kBinary};
  return {FileVerdict::kCounted, count_lines(content)};
}

std::vector<FileMeasure> measure_files(const platform::DirTree& tree,
                                       const std::vector<std::string>& paths, unsigned threads) {
  std::vector<FileMeasure> results(paths.size());
  std::atomic<std::size_t> next{0};
  std::exception_ptr failure;
  std::mutex failure_lock;

  auto work = [&] {
    try {
      platform::TreeFileReader reader(tree);
      // One buffer per worker, reused for every file: room for the limit and the one byte
      // that tells a file which grew past it.
      const auto buffer = std::make_unique_for_overwrite<char[]>(kLargeFileBytes + 1);
      const std::span<char> room(buffer.get(), kLargeFileBytes + 1);
      for (;;) {
        const std::size_t first = next.fetch_add(kBatch, std::memory_order_relaxed);
        if (first >= paths.size()) return;
        const std::size_t last = std::min(paths.size(), first + kBatch);
        for (std::size_t i = first; i < last; ++i) {
          const auto read = reader.read(paths[i], kLargeFileBytes, room);
          // Only a completed read has content; for any other outcome the view is empty and judge
          // decides from the outcome alone.
          const std::size_t size = read && read->outcome == FileReadOutcome::kRead ? read->size : 0;
          results[i] = judge(read, std::string_view(buffer.get(), size));
        }
      }
    } catch (...) {
      std::lock_guard lock(failure_lock);
      if (!failure) failure = std::current_exception();
      // Moving the counter to the end makes every other worker's next fetch land past it, so they
      // stop after their current batch.
      next.store(paths.size());
    }
  };

  const std::size_t batches = (paths.size() + kBatch - 1) / kBatch;
  // For example 200 paths make 4 batches, and 8 threads then give 4 workers: three jthreads plus
  // the caller. No paths give 0, yet the caller still runs work once and returns at once.
  const std::size_t helpers = std::min<std::size_t>(std::max(threads, 1u), batches);
  {
    // The end of this block joins the jthreads, so failure is read only after every worker has
    // finished.
    std::vector<std::jthread> pool;
    for (std::size_t i = 1; i < helpers; ++i) pool.emplace_back(work);
    work();
  }
  if (failure) std::rethrow_exception(failure);
  return results;
}

unsigned default_threads() { return std::clamp(std::thread::hardware_concurrency(), 1u, 8u); }

}  // namespace kiv::scan
