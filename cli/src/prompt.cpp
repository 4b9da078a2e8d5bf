/*
 * Runs the console prompt and turns its failure into a CliError: an OS error becomes an I/O error,
 * any other failure means the user cancelled.
 */
#include "cli/src/prompt.hpp"

#include "console/src/prompt.hpp"

namespace kiv::cli {

std::expected<std::string, CliError> prompt_line(std::string_view prompt, bool hidden) {
  auto line = console::prompt_line(prompt, hidden);
  if (line) return std::move(*line);
  if (const auto* error = std::get_if<platform::OsError>(&line.error()))
    return std::unexpected(CliError::from_io_error(*error));
  return std::unexpected(CliError(ErrorCode::kInvalidArgument, "cancelled"));
}

}  // namespace kiv::cli
