/*
 * Pure helpers for opening a terminal; none of them touches shared state. term_argv and term_title
 * pick the command and its title, term_size applies the default size, term_environment merges the
 * environment, and check_term_spec refuses text that cannot be passed to a program.
 * widest_term_info and listed_info_bytes give an upper bound on a terminal's listed size, and
 * exit_code_and_signal turns a program's end into its published figures.
 */
#include "pty/src/launch.hpp"

#include <algorithm>
#include <limits>

#include "proto/src/json_form.hpp"

namespace kiv::pty {

namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

bool has_drive_prefix(std::string_view path) {
  return path.size() >= 2 && path[1] == ':' &&
         ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

/// The last normal component of `path`, or nothing when it ends in ".." or has none.
std::optional<std::string_view> last_component(std::string_view path) {
  // Dropping the drive prefix makes "C:cmd.exe" yield the component "cmd.exe".
  if (has_drive_prefix(path)) path.remove_prefix(2);
  std::optional<std::string_view> last;
  std::size_t at = 0;
  // The `<=` also visits the part after the last separator: in "a/b/" the parts are "a", "b" and
  // "", so `last` is "b".
  while (at <= path.size()) {
    std::size_t end = at;
    while (end < path.size() && !is_separator(path[end])) ++end;
    std::string_view part = path.substr(at, end - at);
    // Empty parts (from repeated or trailing separators) and "." never replace `last`.
    if (!part.empty() && part != ".") last = part;
    at = end + 1;
  }
  // For "a/.." this gives nothing, so term_title falls back to the whole argv0.
  if (last == "..") return std::nullopt;
  return last;
}

}  // namespace

std::vector<std::string> term_argv(const std::vector<std::string>& argv,
                                   const std::optional<std::string>& shell,
                                   std::string_view system_shell) {
  if (!argv.empty()) return argv;
  return {shell ? *shell : std::string(system_shell)};
}

std::string term_title(std::string_view title, std::string_view argv0) {
  if (!title.empty()) return std::string(title);
  // With no component, such as for "/", the title is the whole argv0.
  std::string name(last_component(argv0).value_or(argv0));
  // The match is byte for byte, so "CMD.EXE" keeps its suffix.
  if (name.ends_with(".exe")) name.resize(name.size() - 4);
  return name;
}

proto::TermInfo widest_term_info(std::string_view title, const std::vector<std::string>& argv,
                                 std::string_view cwd) {
  constexpr auto kU32 = std::numeric_limits<std::uint32_t>::max();
  constexpr auto kI64 = std::numeric_limits<std::int64_t>::max();
  constexpr auto kU64 = std::numeric_limits<std::uint64_t>::max();
  // Each unsigned or time figure is at its type's maximum and the exit code at int32 minimum (its
  // longest form, with the sign), so the written size bounds every later state.
  return proto::TermInfo{.id = "t_abcdefgh",
                         .title = std::string(title),
                         .argv = argv,
                         .cwd = std::string(cwd),
                         .size = proto::TermSize{.cols = kU32, .rows = kU32},
                         .state = proto::TermState::kRunning,
                         .exit_code = std::numeric_limits<std::int32_t>::min(),
                         .created_at = kI64,
                         .last_output_at = kI64,
                         .attached = kU32,
                         .output_end = kU64,
                         .buffer_start = kU64,
                         .pid = kI64};
}

std::size_t listed_info_bytes(std::string_view title, const std::vector<std::string>& argv,
                              std::string_view cwd) {
  auto text = proto::write_json(widest_term_info(title, argv, cwd));
  // A failed write gives the largest size_t, a value no smaller than any real size.
  return text ? text->size() : std::numeric_limits<std::size_t>::max();
}

proto::TermSize term_size(std::uint32_t cols, std::uint32_t rows) {
  // If either side is 0, both sides take the default: (0, 50) becomes 80x24.
  if (cols == 0 || rows == 0) return {.cols = 80, .rows = 24};
  return {.cols = cols, .rows = rows};
}

std::vector<std::pair<std::string, std::string>> term_environment(
    std::string_view term_id, const std::vector<std::pair<std::string, std::string>>& env) {
  // These come first so that a requested pair of the same name replaces them. For example, env
  // {TERM=dumb, X=1, X=2} gives TERM=dumb, KIV_TERM_ID, then X=2.
  std::vector<std::pair<std::string, std::string>> out{
      {"TERM", "xterm-256color"},
      {"KIV_TERM_ID", std::string(term_id)},
  };
  for (const auto& [name, value] : env) {
    auto same = std::ranges::find(out, name, &std::pair<std::string, std::string>::first);
    if (same != out.end()) {
      same->second = value;
    } else {
      out.emplace_back(name, value);
    }
  }
  return out;
}

std::optional<PtyError> check_term_spec(const TermSpec& spec) {
  // The checks return the first failure, in this order: argv, cwd, then each pair's name and
  // value.
  auto has_nul = [](std::string_view text) { return text.find('\0') != std::string_view::npos; };
  if (std::ranges::any_of(spec.argv, has_nul)) {
    return PtyError::start("argv contains a NUL byte");
  }
  if (spec.cwd && has_nul(*spec.cwd)) return PtyError::start("cwd contains a NUL byte");
  for (const auto& [name, value] : spec.env) {
    if (name.empty()) return PtyError::start("an environment name is empty");
    if (has_nul(name)) return PtyError::start("an environment name contains a NUL byte");
    if (name.find('=') != std::string::npos) {
      return PtyError::start("environment name " + name + " contains \"=\"");
    }
    if (has_nul(value))
      return PtyError::start("environment value of " + name + " contains a NUL byte");
  }
  return std::nullopt;
}

std::pair<std::int32_t, std::string> exit_code_and_signal(const platform::ExitStatus& exit) {
  // A signal takes precedence over the code, whatever the code holds.
  if (exit.signal) return {-1, *exit.signal};
  // The low 32 bits as a signed number: a code with all of them set reads -1.
  return {static_cast<std::int32_t>(static_cast<std::uint32_t>(exit.code)), ""};
}

}  // namespace kiv::pty
