#pragma once
// The pure rules of opening a terminal: its command, title, size, environment and exit.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/src/exit_status.hpp"
#include "proto/src/messages.hpp"
#include "pty/src/pty_error.hpp"
#include "pty/src/term_config.hpp"

namespace kiv::pty {

/// The requested argv, or a single element: `shell` when set, else `system_shell`.
std::vector<std::string> term_argv(const std::vector<std::string>& argv,
                                   const std::optional<std::string>& shell,
                                   std::string_view system_shell);

/// `title` when not empty; else the last component of `argv0` (separators "/" and "\",
/// a drive prefix like "C:" skipped), less a trailing ".exe" compared byte for byte; the
/// whole of `argv0` when it has no such component.
std::string term_title(std::string_view title, std::string_view argv0);

/// A terminal's info with its id and every figure (size, offsets, times, exit code, pid) at
/// their widest: the most it can ever take in a listing, whatever becomes of it later.
proto::TermInfo widest_term_info(std::string_view title, const std::vector<std::string>& argv,
                                 std::string_view cwd);

/// The bytes of widest_term_info as written in a listing: what creating the terminal may add
/// to the listing of all terminals.
std::size_t listed_info_bytes(std::string_view title, const std::vector<std::string>& argv,
                              std::string_view cwd);

/// 80x24 when either side is 0, else the size as asked.
proto::TermSize term_size(std::uint32_t cols, std::uint32_t rows);

/// The pairs a terminal's program gets on top of the host's environment: TERM, KIV_TERM_ID,
/// then the requested pairs; one entry per name, a later pair overriding an earlier one.
std::vector<std::pair<std::string, std::string>> term_environment(
    std::string_view term_id, const std::vector<std::pair<std::string, std::string>>& env);

/// Refuses text the system cannot pass to a program: NUL in argv, cwd or a value, and an
/// environment name that is empty or holds "=" or NUL.
std::optional<PtyError> check_term_spec(const TermSpec& spec);

/// The published exit code and signal name of a program's end: the code's low 32 bits as a
/// signed number and no signal; or -1 and the signal's name ("SIGKILL") when a signal ended it.
std::pair<std::int32_t, std::string> exit_code_and_signal(const platform::ExitStatus& exit);

}  // namespace kiv::pty
