/*
 * Draws a transfer's progress on stderr as one line, rewritten from a clear-line sequence on each
 * draw. render_progress builds the text. ProgressBar keeps total, position and start time under
 * one mutex, and each setter redraws through draw_locked. Position updates are throttled to one
 * per kRedrawEvery, while a new total draws at once. finish(), also run by the destructor, erases
 * the line once and silences later draws.
 */
#include "console/src/progress_bar.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "base/src/display_formats.hpp"
#include "console/src/style.hpp"
#include "console/src/vt.hpp"
#include "platform/src/console_styles.hpp"
#include "platform/src/std_streams.hpp"

namespace kiv::console {
namespace {

constexpr std::size_t kCells = 30;
constexpr auto kRedrawEvery = std::chrono::milliseconds(100);
constexpr Style kBarStyle{.colour = Colour::kCyan};

}  // namespace

std::string render_progress(std::uint64_t position, std::uint64_t total, double bytes_per_second) {
  std::size_t done = 0;
  if (total > 0) {
    // A total of 0 leaves the bar empty, and the position is clamped so an overrun shows a full
    // bar. For example, 50 of 200 gives 0.25 × 30 = 7.5, which truncates to 7 cells.
    done = static_cast<std::size_t>(static_cast<double>(std::min(position, total)) /
                                    static_cast<double>(total) * kCells);
  }
  std::string filled;
  for (std::size_t i = 0; i < done; ++i) filled += "━";
  const std::string empty(kCells - done, ' ');
  // A negative rate shows as 0.
  const auto rate = static_cast<std::uint64_t>(std::max(0.0, bytes_per_second));
  return fmt::format("{}{} {}/{} {}/s", paint(kBarStyle, filled), paint(kDimmed, empty),
                     base::format_size(position), base::format_size(total),
                     base::format_size(rate));
}

ProgressBar::ProgressBar(std::uint64_t total, bool styled) : styled_(styled), total_(total) {}

ProgressBar::~ProgressBar() { finish(); }

void ProgressBar::set_total(std::uint64_t bytes) {
  std::lock_guard lock(mutex_);
  total_ = bytes;
  draw_locked(true);
}

void ProgressBar::set_position(std::uint64_t bytes) {
  std::lock_guard lock(mutex_);
  position_ = bytes;
  draw_locked(false);
}

void ProgressBar::finish() {
  std::lock_guard lock(mutex_);
  if (finished_) return;
  finished_ = true;
  // The line is cleared only if something was drawn, so a bar that never drew leaves stderr
  // untouched.
  if (last_draw_) (void)platform::write_all(platform::StdStream::kErr, kClearLine);
}

void ProgressBar::draw_locked(bool force) {
  if (finished_) return;
  const auto now = Clock::now();
  // The first draw and forced draws always go through. Other draws within 100 ms of the last one
  // are skipped.
  if (!force && last_draw_ && now - *last_draw_ < kRedrawEvery) return;
  last_draw_ = now;
  const double seconds = std::chrono::duration<double>(now - started_).count();
  // The rate is the average since construction, and 0 when no time has passed yet.
  const double rate = seconds > 0 ? static_cast<double>(position_) / seconds : 0.0;
  std::string line(kClearLine);
  line += render_progress(position_, total_, rate);
  if (!styled_) line = strip_styles(line);
  (void)platform::write_all(platform::StdStream::kErr, line);
}

std::unique_ptr<ProgressBar> start_progress_bar(std::uint64_t total, bool styled) {
  // Returns nullptr when stderr cannot show styles, so callers must handle having no bar.
  if (!platform::console_shows_styles(platform::StdStream::kErr)) return nullptr;
  return std::make_unique<ProgressBar>(total, styled);
}

}  // namespace kiv::console
