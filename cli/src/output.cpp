/*
 * Prints a run's plain-mode output and decides its styling. Whether a stream may show styles is
 * worked out once per stream from the colour choice and the environment; write_out strips styles
 * where they are not allowed. Every write takes one mutex per stream, so whole writes from several
 * threads do not mix. The marked-line, line and table printers write nothing in JSON mode and send
 * their text to stdout through write_out. A failed write other than a broken pipe puts a reason on
 * stderr and exits with status 1.
 */
#include "cli/src/output.hpp"

#include <algorithm>
#include <cstdlib>
#include <mutex>

#include "cli/src/formats.hpp"
#include "cli/src/style.hpp"
#include "platform/src/console_styles.hpp"
#include "platform/src/env.hpp"

namespace kiv::cli {
namespace {

using platform::StdStream;

std::mutex& stream_lock(StdStream stream) {
  // Function-local statics: one lock for each stream, created on first use, shared by every
  // writer.
  static std::mutex out, err;
  return stream == StdStream::kOut ? out : err;
}

bool decide_styles(StdStream stream) {
  return styles_allowed(ColourInputs{.choice = colour_choice(),
                                     .no_color = platform::get_env("NO_COLOR"),
                                     .clicolor = platform::get_env("CLICOLOR"),
                                     .clicolor_force = platform::get_env("CLICOLOR_FORCE"),
                                     .ci = platform::get_env("CI"),
                                     .term = platform::get_env("TERM"),
                                     .is_console = platform::console_shows_styles(stream)});
}

void print_marked(const Output& out, Style style, std::string_view mark, std::string_view text) {
  if (out.json()) return;
  // Mark, blank, text and newline are joined first so that the line goes out as one locked write.
  write_out(StdStream::kOut, paint(style, mark) + " " + std::string(text) + "\n");
}

// One write under the stream's lock. A reader that has gone is ignored; any other failure ends
// the program with the line that `describe` makes of it.
template <class Describe>
void write_or_end(StdStream stream, std::string_view bytes, Describe describe) {
  std::lock_guard lock(stream_lock(stream));
  auto written = platform::write_all(stream, bytes);
  // A broken pipe means the reader has gone (for example a pager that was closed), so output is
  // dropped quietly instead of ending the run.
  if (written || written.error().is(platform::OsErrorKind::kBrokenPipe)) return;
  (void)platform::write_all(StdStream::kErr, describe(written.error()) + "\n");
  std::exit(1);
}

void trim_trailing_blanks(std::string& line) {
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
}

}  // namespace

bool stream_styles_allowed(StdStream stream) {
  // The choice is fixed before the first line, so each stream decides once.
  static const bool out = decide_styles(StdStream::kOut);
  static const bool err = decide_styles(StdStream::kErr);
  return stream == StdStream::kOut ? out : err;
}

void write_out(StdStream stream, std::string_view text) {
  // Strips styles from a copy of the text; the caller's text is left as it is.
  const std::string bytes = stream_styles_allowed(stream) ? std::string(text) : strip_styles(text);
  write_or_end(stream, bytes, [stream](const platform::OsError& error) {
    return std::string("failed printing to ") +
           (stream == StdStream::kOut ? "stdout: " : "stderr: ") + error.reason();
  });
}

void write_verbatim(StdStream stream, std::string_view bytes, std::string_view failure) {
  // The caller's fixed failure line is printed and the OS error's reason is dropped.
  write_or_end(stream, bytes, [failure](const platform::OsError&) { return std::string(failure); });
}

void print_ok(const Output& out, std::string_view text) { print_marked(out, kOkStyle, "✓", text); }
void print_next(const Output& out, std::string_view text) {
  print_marked(out, kNextStyle, "→", text);
}
void print_warning(const Output& out, std::string_view text) {
  print_marked(out, kWarningStyle, "!", text);
}

void print_line(const Output& out, std::string_view text) {
  if (out.json()) return;
  write_out(StdStream::kOut, std::string(text) + "\n");
}

std::string render_table(const LabelRows& rows) {
  // Width is the longest label in bytes: with labels "id" and "gateway" it is 7, so "id" gets 5
  // padding blanks.
  std::size_t width = 0;
  for (const auto& [label, value] : rows) width = std::max(width, label.size());
  std::string out;
  for (const auto& [label, value] : rows) {
    // Padding counts bytes, not visible width, so a label with multibyte characters is padded less
    // than it would need.
    std::string padded = label + std::string(width - label.size(), ' ');
    out += "  " + paint(kDimmed, padded) + "  " + value + "\n";
  }
  return out;
}

std::string render_columns(const std::vector<std::string>& headers, const ColumnRows& rows) {
  // Widths start from the headers and grow to each cell's visible width; cells past the last
  // header never widen a column.
  std::vector<std::size_t> widths;
  for (const auto& header : headers) widths.push_back(header.size());
  for (const auto& row : rows) {
    for (std::size_t i = 0; i < row.size() && i < widths.size(); ++i) {
      widths[i] = std::max(widths[i], visible_width(row[i]));
    }
  }
  std::string header_line;
  for (std::size_t i = 0; i < headers.size(); ++i) {
    if (i > 0) header_line += "  ";
    // Header padding counts bytes, while row padding below counts visible width.
    header_line += headers[i] + std::string(widths[i] - headers[i].size(), ' ');
  }
  // Trimming removes the last column's padding so that no line ends in blanks.
  trim_trailing_blanks(header_line);
  std::string out = paint(kDimmed, header_line) + "\n";
  for (const auto& row : rows) {
    std::string line;
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (i > 0) line += "  ";
      line += row[i];
      const std::size_t visible = visible_width(row[i]);
      // Cells beyond the headers, or already as wide as their column, get no padding.
      if (i < widths.size() && visible < widths[i]) line += std::string(widths[i] - visible, ' ');
    }
    trim_trailing_blanks(line);
    out += line + "\n";
  }
  return out;
}

void print_table(const Output& out, const LabelRows& rows) {
  // No rows print nothing at all, while print_columns still prints its header line when there are
  // no rows.
  if (out.json() || rows.empty()) return;
  write_out(StdStream::kOut, render_table(rows));
}

void print_columns(const Output& out, const std::vector<std::string>& headers,
                   const ColumnRows& rows) {
  if (out.json()) return;
  write_out(StdStream::kOut, render_columns(headers, rows));
}

}  // namespace kiv::cli
