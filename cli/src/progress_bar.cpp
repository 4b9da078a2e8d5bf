/*
 * Makes the download progress bar: none in JSON mode or when the console gives none, otherwise a
 * bar styled as stderr allows.
 */
#include "cli/src/progress_bar.hpp"

#include "cli/src/output.hpp"

namespace kiv::cli {

std::unique_ptr<DownloadProgressBar> download_progress_bar(bool json,
                                                           std::optional<std::uint64_t> size) {
  if (json) return nullptr;
  const bool styled = stream_styles_allowed(platform::StdStream::kErr);
  // An unknown size starts the bar with a total of 0, which set_total can replace later.
  auto bar = console::start_progress_bar(size.value_or(0), styled);
  if (!bar) return nullptr;
  return std::make_unique<DownloadProgressBar>(std::move(bar));
}

}  // namespace kiv::cli
