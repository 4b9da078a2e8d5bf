/*
 * Splits PATH at ';', unquotes entries, and keeps only drive-rooted or UNC ones. With each
 * directory in order it tries the name with every PATHEXT extension in PATHEXT order. A name that
 * already ends in one of those extensions is tried only as it is. A bare existing file without an
 * extension is remembered as a fallback when nothing better turns up.
 */
#include "platform/src/path_lookup.hpp"

#include <windows.h>

#include <cctype>
#include <vector>

#include "platform/src/env.hpp"
#include "platform/src/wide_win32.hpp"

namespace kiv::platform {

namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

/// Absolute: a drive root ("C:\", "C:/") or a UNC share ("\\server\share").
bool is_absolute(std::string_view dir) {
  // Drive form: a letter, ':' and a separator, as in "C:\tools".
  if (dir.size() >= 3 && std::isalpha(static_cast<unsigned char>(dir[0])) && dir[1] == ':' &&
      is_separator(dir[2])) {
    return true;
  }
  // UNC form: exactly two separators and then a name; "\\server\share" passes, "\\\x" and "\tools"
  // do not.
  return dir.size() >= 3 && is_separator(dir[0]) && is_separator(dir[1]) && !is_separator(dir[2]);
}

/// PATHEXT's extensions in order (".COM", ".EXE", ...); the system's default when unset.
std::vector<std::string> executable_extensions() {
  const std::string list = get_env_nonempty("PATHEXT").value_or(".COM;.EXE;.BAT;.CMD");
  std::vector<std::string> out;
  std::string_view rest(list);
  while (!rest.empty()) {
    const auto semicolon = rest.find(';');
    const std::string_view ext = rest.substr(0, semicolon);
    // Drops "", "." and entries without a leading dot such as "EXE"; ".EXE" is kept.
    if (ext.size() > 1 && ext[0] == '.') out.emplace_back(ext);
    if (semicolon == std::string_view::npos) break;
    rest.remove_prefix(semicolon + 1);
  }
  return out;
}

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Compares byte by byte after tolower, so only ASCII letters fold.
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

bool is_regular_file(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesW(to_wide(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

}  // namespace

std::optional<std::string> find_on_path(std::string_view name, std::string_view path_list) {
  const std::vector<std::string> extensions = executable_extensions();
  // A name that carries one of the extensions already is looked up as it is.
  bool has_extension = false;
  for (const auto& ext : extensions) {
    // The name must be longer than the extension: "tool.exe" counts for ".EXE", while ".exe" alone
    // does not.
    if (name.size() > ext.size() && iequals(name.substr(name.size() - ext.size()), ext))
      has_extension = true;
  }
  std::optional<std::string> not_executable;
  while (true) {
    const auto semicolon = path_list.find(';');
    std::string_view dir = path_list.substr(0, semicolon);
    // An entry may be quoted, as for a directory with a ';' in its name.
    if (dir.size() >= 2 && dir.front() == '"' && dir.back() == '"')
      dir = dir.substr(1, dir.size() - 2);
    if (is_absolute(dir)) {
      std::string base(dir);
      // "C:\" already ends in a separator; "C:\tools" gets '\' added.
      if (!is_separator(base.back())) base += '\\';
      base += name;
      // With an extension the name itself must exist; not_executable is never set on this path, so
      // a miss in every directory gives none.
      if (has_extension && is_regular_file(base)) return base;
      if (!has_extension) {
        // For "git" in C:\bin this tries C:\bin\git.COM, then .EXE and so on; an earlier directory
        // wins over a later one.
        for (const auto& ext : extensions) {
          if (is_regular_file(base + ext)) return base + ext;
        }
        if (!not_executable && is_regular_file(base)) not_executable = base;
      }
    }
    if (semicolon == std::string_view::npos) break;
    path_list.remove_prefix(semicolon + 1);
  }
  return not_executable;
}

}  // namespace kiv::platform
