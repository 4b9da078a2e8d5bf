#pragma once
// Rows of the command tables, shared by the commands that print them.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "proto/src/messages.hpp"

namespace kiv::cli {

/// "running" green, "backoff" yellow, "failed" red (all bold); the others plain and lower case.
std::string process_state_word(proto::ProcessState state);

/// PROCESS, STATE, PID, RESTARTS, LAST ERROR.
std::vector<std::string> process_headers();
std::vector<std::string> process_row(const proto::ProcessStatus& process);

/// ID, TITLE, STATE, OUTPUT (`kiv dashboard --once`).
std::vector<std::string> terminal_summary_headers();
std::vector<std::string> terminal_summary_row(const proto::TermInfo& term);

/// Per cent of the lines (or, with no lines at all, of the files) that a language holds.
double language_share(std::uint64_t lines, std::uint64_t total_lines, std::uint64_t files,
                      std::uint64_t total_files);

/// Up to 20 cyan bold blocks for `share` per cent; at least one for any share above 0.
std::string share_bar(double share);

/// language, files, lines, share, and an unnamed bar column.
std::vector<std::string> language_headers();
std::vector<std::string> language_row(std::string_view language, std::uint64_t files,
                                      std::uint64_t lines, double share);

/// directory, files, lines, main language.
std::vector<std::string> directory_headers();
std::vector<std::string> directory_row(std::string_view path, std::uint64_t files,
                                       std::uint64_t lines, std::string_view language);
/// {"files", "language", "lines", "path"} for `kiv scan --json`.
nlohmann::json directory_object(std::string_view path, std::uint64_t files, std::uint64_t lines,
                                std::string_view language);

}  // namespace kiv::cli
