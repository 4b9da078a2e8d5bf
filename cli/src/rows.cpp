/*
 * Builds the cells of the command tables as strings: process and terminal rows from protocol
 * records, and language and directory rows from scan counts. Each row has a header function whose
 * column order it must follow. Language rows take a share from language_share, drawn by share_bar,
 * and directory_object gives the directory fields as JSON.
 */
#include "cli/src/rows.hpp"

#include <algorithm>

#include <fmt/core.h>

#include "cli/src/formats.hpp"
#include "cli/src/style.hpp"
#include "dashboard/src/words.hpp"
#include "proto/src/enums.hpp"

namespace kiv::cli {

std::string process_state_word(proto::ProcessState state) {
  switch (state) {
    case proto::ProcessState::kRunning: return paint(kOkStyle, "running");
    case proto::ProcessState::kBackoff: return paint(kWarningStyle, "backoff");
    case proto::ProcessState::kFailed: return paint(kErrorStyle, "failed");
    default: break;
  }
  // Other states fall back to their enum name with the shared enum prefix cut off and lower-cased;
  // a state with no name gives "unspecified".
  std::string_view name = proto::enum_name(state);
  if (name.empty()) return "unspecified";
  name.remove_prefix(proto::EnumInfo<proto::ProcessState>::prefix.size());
  std::string word(name);
  std::ranges::transform(word, word.begin(),
                         [](char c) { return static_cast<char>(std::tolower(c)); });
  return word;
}

std::vector<std::string> process_headers() {
  return {"PROCESS", "STATE", "PID", "RESTARTS", "LAST ERROR"};
}

std::vector<std::string> process_row(const proto::ProcessStatus& process) {
  return {process.name, process_state_word(process.state), std::to_string(process.pid),
          std::to_string(process.restarts), process.last_error};
}

std::vector<std::string> terminal_summary_headers() { return {"ID", "TITLE", "STATE", "OUTPUT"}; }

std::vector<std::string> terminal_summary_row(const proto::TermInfo& term) {
  return {display_text(term.id), display_text(term.title),
          std::string(dashboard::term_state_word(term.state)), format_size(term.output_end)};
}

double language_share(std::uint64_t lines, std::uint64_t total_lines, std::uint64_t files,
                      std::uint64_t total_files) {
  // Lines decide the share when any were counted, files only when the line total is zero, and zero
  // totals give 0; e.g. 30 of 120 lines is 25.0.
  if (total_lines != 0)
    return static_cast<double>(lines) * 100.0 / static_cast<double>(total_lines);
  if (total_files != 0)
    return static_cast<double>(files) * 100.0 / static_cast<double>(total_files);
  return 0.0;
}

std::string share_bar(double share) {
  // Rounded to the nearest block: adding a half and cutting rounds a share (never negative).
  auto blocks = static_cast<std::size_t>(std::min(20.0, share / 100.0 * 20.0 + 0.5));
  // A share of 1% rounds to 0 blocks (0.2 + 0.5 cut to 0) but still gets one so it stays visible;
  // exactly 0 gives an empty cell.
  if (share > 0 && blocks == 0) blocks = 1;
  if (blocks == 0) return {};
  std::string bar;
  for (std::size_t i = 0; i < blocks; ++i) bar += "█";
  return paint(kNextStyle, bar);
}

std::vector<std::string> language_headers() { return {"language", "files", "lines", "share", ""}; }

std::vector<std::string> language_row(std::string_view language, std::uint64_t files,
                                      std::uint64_t lines, double share) {
  // One decimal, so 33.333 shows as 33.3%, beside its bar.
  return {std::string(language), std::to_string(files), std::to_string(lines),
          fmt::format("{:.1f}%", share), share_bar(share)};
}

std::vector<std::string> directory_headers() {
  return {"directory", "files", "lines", "main language"};
}

std::vector<std::string> directory_row(std::string_view path, std::uint64_t files,
                                       std::uint64_t lines, std::string_view language) {
  return {std::string(path), std::to_string(files), std::to_string(lines), std::string(language)};
}

nlohmann::json directory_object(std::string_view path, std::uint64_t files, std::uint64_t lines,
                                std::string_view language) {
  return {{"files", files}, {"language", language}, {"lines", lines}, {"path", path}};
}

}  // namespace kiv::cli
