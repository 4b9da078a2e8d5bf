#pragma once
// A transfer's progress bar on stderr: 30 cells, bytes done, total and rate.

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace kiv::console {

/// Draws the progress of one transfer on stderr, at most ten times a second; safe to update
/// from another thread than the one that made it.
class ProgressBar {
 public:
  /// `total` is 0 while unknown; `styled` says whether stderr may show styles.
  ProgressBar(std::uint64_t total, bool styled);
  ~ProgressBar();
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  void set_total(std::uint64_t bytes);
  void set_position(std::uint64_t bytes);
  /// Erases the bar; later updates draw nothing.
  void finish();

 private:
  using Clock = std::chrono::steady_clock;
  void draw_locked(bool force);

  const bool styled_;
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

/// A bar when stderr is a console that shows VT sequences; else none.
std::unique_ptr<ProgressBar> start_progress_bar(std::uint64_t total, bool styled);

}  // namespace kiv::console
