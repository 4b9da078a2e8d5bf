/*
 * Shows one scan two ways from the same ScanView: scan_document builds the JSON document and
 * print_scan writes styled lines. Every language is listed, but both paths cut directory rows at
 * the view's top count through shown_directories, so the two outputs agree; print_scan also says
 * how many it left out. The report's skipped-file counts appear in both.
 */
#include "cli/src/scan_view.hpp"

#include <algorithm>

#include <fmt/core.h>

#include "cli/src/formats.hpp"
#include "cli/src/output.hpp"
#include "cli/src/rows.hpp"
#include "cli/src/style.hpp"

namespace kiv::cli {

namespace {

constexpr Style kRootStyle{.colour = Colour::kCyan, .bold = true};

std::size_t shown_directories(const ScanView& view) {
  // The smaller of the requested top and the directories present; e.g. top 10 with 4 directories
  // gives 4, and top 0 shows none.
  return static_cast<std::size_t>(std::min<std::uint64_t>(view.top, view.table.directories.size()));
}

}  // namespace

nlohmann::json scan_document(const ScanView& view) {
  const scan::DirectoryTable& table = view.table;
  nlohmann::json languages = nlohmann::json::array();
  for (const scan::ScanGroup& group : table.languages) {
    languages.push_back({{"files", group.files}, {"lines", group.lines}, {"name", group.name}});
  }
  nlohmann::json dirs = nlohmann::json::array();
  for (std::size_t i = 0; i < shown_directories(view); ++i) {
    const scan::ScanGroup& group = table.directories[i];
    dirs.push_back(directory_object(group.name, group.files, group.lines, group.main_language));
  }
  // git is true whenever the report found a top-level repository; skipped holds the counts of
  // files whose lines were not counted.
  return {{"root", view.root},
          {"git", view.report.top_level.has_value()},
          {"files", table.total_files},
          {"lines", table.total_lines},
          {"languages", std::move(languages)},
          {"dirs", std::move(dirs)},
          {"skipped",
           {{"binary", view.report.binary},
            {"large", view.report.large},
            {"unreadable", view.report.unreadable}}},
          {"module", "harness/cli"}};
}

void print_scan(const Output& out, const ScanView& view) {
  const scan::DirectoryTable& table = view.table;
  const scan::ScanReport& report = view.report;
  // Names come from the scanned tree: control characters must not reach the console.
  print_line(out, paint(kRootStyle, strip_controls(view.root)));
  print_table(out,
              {{"git", report.top_level ? strip_controls(*report.top_level) : "not a repository"},
               {"total", fmt::format("{} files, {} lines, {} languages", table.total_files,
                                     table.total_lines, table.languages.size())}});
  // With nothing found the tables would be empty, so a warning replaces them and the function ends
  // early.
  if (table.total_files == 0) {
    print_warning(out, "no files found");
    print_line(out, paint(kDimmed, "--json for a machine"));
    return;
  }

  ColumnRows languages;
  for (const scan::ScanGroup& group : table.languages) {
    // Each share is measured against the whole tree's totals, not against the rows shown.
    const double share =
        language_share(group.lines, table.total_lines, group.files, table.total_files);
    languages.push_back(language_row(group.name, group.files, group.lines, share));
  }
  print_line(out, "");
  print_columns(out, language_headers(), languages);

  ColumnRows directories;
  for (std::size_t i = 0; i < shown_directories(view); ++i) {
    const scan::ScanGroup& group = table.directories[i];
    // Directory names lose their control characters here like the root, while the JSON document
    // keeps them as they are.
    directories.push_back(
        directory_row(strip_controls(group.name), group.files, group.lines, group.main_language));
  }
  print_line(out, "");
  print_columns(out, directory_headers(), directories);
  // Only when top cut rows off; e.g. 12 directories with top 10 prints "… 2 more directories".
  if (table.directories.size() > shown_directories(view)) {
    const std::size_t more = table.directories.size() - shown_directories(view);
    print_line(out, paint(kDimmed, fmt::format("… {} more directories (--top)", more)));
  }
  if (report.binary + report.large + report.unreadable > 0) {
    print_line(out,
               paint(kDimmed, fmt::format("lines not counted: {} binary, {} large, {} unreadable",
                                          report.binary, report.large, report.unreadable)));
  }
  print_line(out, "");
  print_line(out, paint(kDimmed, "--json for a machine"));
}

}  // namespace kiv::cli
