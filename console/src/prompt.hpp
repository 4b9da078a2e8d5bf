#pragma once
// Prompts: asked on standard error, answered on standard input.

#include <expected>
#include <string>
#include <string_view>
#include <variant>

#include "platform/src/os_error.hpp"

namespace kiv::console {

/// The user cancelled a hidden prompt with Ctrl+C.
struct PromptCancelled {};

/// Why a prompt gave no line: cancelled, or the console failed.
using PromptFailure = std::variant<PromptCancelled, platform::OsError>;

/// Asks `prompt` on stderr (only when stdin is a console) and reads one line from stdin,
/// trimmed; the empty text at the end of input. `hidden` at a console reads in raw mode and
/// shows nothing; Ctrl+C there cancels. Lines past 64 KiB are cut.
std::expected<std::string, PromptFailure> prompt_line(std::string_view prompt, bool hidden);

}  // namespace kiv::console
