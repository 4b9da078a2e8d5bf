#pragma once
// A download's progress bar on stderr: 30 cells, bytes done, total and rate.

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "update/src/download.hpp"

namespace kiv::cli {

/// Draws the progress of one download on stderr, at most ten times a second; safe to update
/// from another thread than the one that made it.
class ProgressBar : public update::DownloadProgress {
 public:
  explicit ProgressBar(std::uint64_t total);
  ~ProgressBar() override;
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  void set_total(std::uint64_t bytes) override;
  void set_position(std::uint64_t bytes) override;
  /// Erases the bar; later updates draw nothing.
  void finish();

 private:
  using Clock = std::chrono::steady_clock;
  void draw_locked(bool force);

  std::mutex mutex_;
  std::uint64_t total_ = 0;  // 0 while unknown
  std::uint64_t position_ = 0;
  Clock::time_point started_ = Clock::now();
  std::optional<Clock::time_point> last_draw_;
  bool finished_ = false;
};

/// One line of the bar: 30 cells ("━" done in cyan, blanks to go, dimmed), then
/// "{done}/{total} {rate}/s" in size units.
std::string render_progress(std::uint64_t position, std::uint64_t total, double bytes_per_second);

/// A bar when stderr is a console and `json` is false; else none.
std::unique_ptr<ProgressBar> download_progress_bar(bool json, std::optional<std::uint64_t> size);

}  // namespace kiv::cli
