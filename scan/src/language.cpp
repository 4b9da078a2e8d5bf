/*
 * Maps a file name to a language. A few exact whole names are checked first. Otherwise the
 * extension after the last dot is folded to ASCII lower case and looked up by a linear scan of a
 * fixed table. Anything unmatched is "Other".
 */
#include "scan/src/language.hpp"

#include <array>

namespace kiv::scan {

namespace {

/// One extension (lower case) and the language it marks.
struct Extension {
  std::string_view ext;
  std::string_view language;
};

constexpr std::array<Extension, 56> kExtensions{{
    {"c", "C"},
    {"h", "C"},
    {"cc", "C++"},
    {"hh", "C++"},
    {"cpp", "C++"},
    {"cxx", "C++"},
    {"hpp", "C++"},
    {"hxx", "C++"},
    {"cs", "C#"},
    {"rs", "Rust"},
    {"go", "Go"},
    {"ts", "TypeScript"},
    {"tsx", "TypeScript"},
    {"mts", "TypeScript"},
    {"cts", "TypeScript"},
    {"js", "JavaScript"},
    {"jsx", "JavaScript"},
    {"mjs", "JavaScript"},
    {"cjs", "JavaScript"},
    {"py", "Python"},
    {"pyi", "Python"},
    {"kt", "Kotlin"},
    {"kts", "Kotlin"},
    {"java", "Java"},
    {"swift", "Swift"},
    {"rb", "Ruby"},
    {"sh", "Shell"},
    {"zsh", "Shell"},
    {"bash", "Shell"},
    {"fish", "Shell"},
    {"php", "PHP"},
    {"sql", "SQL"},
    {"proto", "Proto"},
    {"md", "Markdown"},
    {"mdx", "Markdown"},
    {"yaml", "YAML"},
    {"yml", "YAML"},
    {"json", "JSON"},
    {"jsonc", "JSON"},
    {"toml", "TOML"},
    {"html", "HTML"},
    {"htm", "HTML"},
    {"css", "CSS"},
    {"scss", "CSS"},
    {"sass", "CSS"},
    {"less", "CSS"},
    {"vue", "Vue"},
    {"astro", "Astro"},
    {"svelte", "Svelte"},
    {"lua", "Lua"},
    {"dart", "Dart"},
    {"ex", "Elixir"},
    {"exs", "Elixir"},
    {"scala", "Scala"},
    {"zig", "Zig"},
    {"txt", "Text"},
}};

// The length of the longest extension in the table, "svelte"; a longer extension cannot match, and
// the bound also sizes the lower-case buffer below.
constexpr std::size_t kLongestExtension = 6;

}  // namespace

std::string_view language_of(std::string_view path) {
  const auto slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // Whole names are compared with their case, unlike extensions.
  if (name == "GNUmakefile" || name == "Makefile" || name == "makefile") return "Makefile";
  if (name == "Dockerfile") return "Dockerfile";

  const auto dot = name.rfind('.');
  // No dot, a dot that only marks a hidden file, or a trailing dot: no extension.
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return "Other";
  const std::string_view ext = name.substr(dot + 1);
  if (ext.size() > kLongestExtension) return "Other";
  char lower[kLongestExtension];
  for (std::size_t i = 0; i < ext.size(); ++i) {
    const char c = ext[i];
    // Only ASCII A to Z are folded, so "Main.CPP" finds "cpp" and gives C++, while other bytes are
    // compared as they are.
    lower[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  const std::string_view key(lower, ext.size());
  for (const Extension& entry : kExtensions) {
    if (entry.ext == key) return entry.language;
  }
  return "Other";
}

}  // namespace kiv::scan
