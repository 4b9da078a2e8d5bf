#pragma once
// The console's progress bar, drawing a release download's progress.

#include <cstdint>
#include <memory>
#include <optional>

#include "console/src/progress_bar.hpp"
#include "update/src/download.hpp"

namespace kiv::cli {

/// A download's progress on the console's progress bar.
class DownloadProgressBar : public update::DownloadProgress {
 public:
  explicit DownloadProgressBar(std::unique_ptr<console::ProgressBar> bar) : bar_(std::move(bar)) {}

  void set_total(std::uint64_t bytes) override { bar_->set_total(bytes); }
  void set_position(std::uint64_t bytes) override { bar_->set_position(bytes); }
  /// Erases the bar; later updates draw nothing.
  void finish() { bar_->finish(); }

 private:
  std::unique_ptr<console::ProgressBar> bar_;
};

/// A bar when stderr is a console and `json` is false; else none.
std::unique_ptr<DownloadProgressBar> download_progress_bar(bool json,
                                                           std::optional<std::uint64_t> size);

}  // namespace kiv::cli
