#include "cli/src/progress_bar.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "cli/src/formats.hpp"
#include "cli/src/output.hpp"
#include "cli/src/style.hpp"
#include "platform/src/console_styles.hpp"
#include "platform/src/std_streams.hpp"

namespace kiv::cli {

namespace {

constexpr std::size_t kCells = 30;
constexpr auto kRedrawEvery = std::chrono::milliseconds(100);
constexpr std::string_view kEraseLine = "\r\x1b[2K";
constexpr Style kBarStyle{.colour = Colour::kCyan};

}  // namespace

std::string render_progress(std::uint64_t position, std::uint64_t total, double bytes_per_second) {
  std::size_t done = 0;
  if (total > 0) {
    done = static_cast<std::size_t>(static_cast<double>(std::min(position, total)) /
                                    static_cast<double>(total) * kCells);
  }
  std::string filled;
  for (std::size_t i = 0; i < done; ++i) filled += "━";
  const std::string empty(kCells - done, ' ');
  return fmt::format("{}{} {}/{} {}/s", paint(kBarStyle, filled), paint(kDimmed, empty),
                     format_size(position), format_size(total),
                     format_size(static_cast<std::uint64_t>(std::max(0.0, bytes_per_second))));
}

ProgressBar::ProgressBar(std::uint64_t total) : total_(total) {}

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
  if (last_draw_) (void)platform::write_all(platform::StdStream::kErr, kEraseLine);
}

void ProgressBar::draw_locked(bool force) {
  if (finished_) return;
  const auto now = Clock::now();
  if (!force && last_draw_ && now - *last_draw_ < kRedrawEvery) return;
  last_draw_ = now;
  const double seconds = std::chrono::duration<double>(now - started_).count();
  const double rate = seconds > 0 ? static_cast<double>(position_) / seconds : 0.0;
  std::string line(kEraseLine);
  line += render_progress(position_, total_, rate);
  if (!stream_styles_allowed(platform::StdStream::kErr)) line = strip_styles(line);
  (void)platform::write_all(platform::StdStream::kErr, line);
}

std::unique_ptr<ProgressBar> download_progress_bar(bool json, std::optional<std::uint64_t> size) {
  if (json || !platform::console_shows_styles(platform::StdStream::kErr)) return nullptr;
  return std::make_unique<ProgressBar>(size.value_or(0));
}

}  // namespace kiv::cli
