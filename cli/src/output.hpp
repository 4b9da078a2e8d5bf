#pragma once
// The output mode of a run, and the printers of plain mode: marked lines, label tables and
// column tables.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/src/std_streams.hpp"

namespace kiv::cli {

/// Whether styles may be shown on `stream` (decided once per stream from the environment).
bool stream_styles_allowed(platform::StdStream stream);

/// Writes `text` on `stream` in one write, styles stripped where not allowed. A reader that
/// has gone is ignored; any other failure ends the program with "failed printing to ...".
void write_out(platform::StdStream stream, std::string_view text);

/// Writes `bytes` on `stream` in one write, exactly as they are. A reader that has gone is
/// ignored; any other failure ends the program with the line `failure` on stderr.
void write_verbatim(platform::StdStream stream, std::string_view bytes, std::string_view failure);

/// Where a command's results go, fixed for the whole run: lines for a person (plain mode), or
/// one JSON document on stdout (JSON mode). The printers of lines and tables write nothing in
/// JSON mode, so a command may state its lines beside its document.
class Output {
 public:
  explicit Output(bool json) : json_(json) {}
  /// Whether the run prints one JSON document instead of lines.
  bool json() const { return json_; }

 private:
  bool json_ = false;
};

/// stdout: "✓ text" (green bold mark).
void print_ok(const Output& out, std::string_view text);
/// stdout: "→ text" (cyan bold mark).
void print_next(const Output& out, std::string_view text);
/// stdout: "! text" (yellow bold mark).
void print_warning(const Output& out, std::string_view text);
/// stdout: the text.
void print_line(const Output& out, std::string_view text);

/// A label table: one (label, value) per line.
using LabelRows = std::vector<std::pair<std::string, std::string>>;
/// A column table's rows, each a list of cells.
using ColumnRows = std::vector<std::vector<std::string>>;

/// The lines of a label table: two blanks, the dimmed padded label, two blanks, the value.
std::string render_table(const LabelRows& rows);
/// The lines of a column table: a dimmed header line, then each row padded by visible width.
std::string render_columns(const std::vector<std::string>& headers, const ColumnRows& rows);

/// stdout: render_table of `rows`; nothing when there are none.
void print_table(const Output& out, const LabelRows& rows);
/// stdout: render_columns of the headers and `rows`.
void print_columns(const Output& out, const std::vector<std::string>& headers,
                   const ColumnRows& rows);

}  // namespace kiv::cli
