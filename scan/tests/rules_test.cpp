// The name and content rules of a scan: languages, skipped paths, binary test, line counts.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "scan/src/content.hpp"
#include "scan/src/language.hpp"
#include "scan/src/skip.hpp"

namespace kiv::scan {
namespace {

TEST(LanguageOf, NamesAndExtensions) {
  struct Case {
    std::string_view path;
    std::string_view language;
  };
  // Whole names match exactly and with case (MAKEFILE and dockerfile are Other). Otherwise only
  // the last extension of the last component decides, without case. So "x.md.bak" and
  // "archive.tar.gz" are Other, ".bashrc" has no extension, and a dot in a directory ("d.ts/x.py")
  // is ignored.
  constexpr Case kCases[] = {
      {"Makefile", "Makefile"},
      {"src/GNUmakefile", "Makefile"},
      {"a/makefile", "Makefile"},
      {"MAKEFILE", "Other"},
      {"Makefile.am", "Other"},
      {"Dockerfile", "Dockerfile"},
      {"dockerfile", "Other"},
      {"x.TS", "TypeScript"},
      {"a/b/c.Rs", "Rust"},
      {"main.c", "C"},
      {"x.h", "C"},
      {"x.hpp", "C++"},
      {"x.cs", "C#"},
      {"x.svelte", "Svelte"},
      {"x.SVELTE", "Svelte"},
      {"archive.tar.gz", "Other"},
      {"notes.txt", "Text"},
      {"x.jsonc", "JSON"},
      {".bashrc", "Other"},
      {"dir/.bashrc", "Other"},
      {"x.", "Other"},
      {"README", "Other"},
      {"x.sveltes", "Other"},
      {"x.md.bak", "Other"},
      {"a.b/README", "Other"},
      {"d.ts/x.py", "Python"},
      {"x.tsx", "TypeScript"},
      {"x.\xc3\xa9", "Other"},
      {"x.yml", "YAML"},
      {"x.exs", "Elixir"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(language_of(c.path), c.language);
  }
}

TEST(IsSkippedPath, WholeComponentsAndHiddenEntries) {
  struct Case {
    std::string_view path;
    bool skipped;
    bool skipped_with_hidden;
  };
  // Each path is checked both with and without hidden entries. Skip names are left out either way,
  // even as a plain file ("build") or as the last component ("a/.git"). A dotted component is left
  // out only when hidden is false.
  constexpr Case kCases[] = {
      {"src/main.rs", false, false},
      {"build", true, true},  // a file named build, not a directory
      {"dist", true, true},
      {"a/node_modules/x.js", true, true},
      {".git/config", true, true},
      {"a/.git", true, true},
      {"src/__pycache__/m.pyc", true, true},
      {"vendor/lib.go", true, true},
      {"Build/x.c", false, false},  // case counts
      {"builds/x.c", false, false},
      {"my-build/x.c", false, false},
      {".github/workflows/ci.yml", true, false},
      {"a/.env", true, false},
      {".venv/x.py", true, true},
      {"a/b/.next/x.js", true, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(is_skipped_path(c.path, false), c.skipped);
    EXPECT_EQ(is_skipped_path(c.path, true), c.skipped_with_hidden);
  }
}

TEST(CountLines, LineFeedsAndAnUnfinishedLastLine) {
  struct Case {
    std::string content;
    std::uint64_t lines;
  };
  // A file's lines are its line feeds, plus one for a non-empty unterminated tail. So a lone "\r"
  // is one line, and "\r\n" counts once.
  const Case cases[] = {
      {"", 0},
      {"x", 1},
      {"x\n", 1},
      {"x\ny", 2},
      {"\n", 1},
      {"\n\n", 2},
      {"x\r\ny\r\n", 2},
      {"\r", 1},
      {std::string(4096, '\n'), 4096},  // past the 255-step fold of the wide counter
      {std::string(4096, 'a'), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content.size());
    EXPECT_EQ(count_lines(c.content), c.lines);
  }
}

TEST(CountLines, AgreesWithAPlainCountOnRandomContent) {
  std::mt19937 random(17);
  // The sizes sit on both sides of 16 and of 255 × 16 bytes, and one lies far past both.
  for (std::size_t size : {1u, 15u, 16u, 17u, 31u, 255u * 16u, 255u * 16u + 1u, 70000u}) {
    for (int density : {2, 40, 100000}) {
      std::string content(size, 'a');
      for (char& c : content) {
        // Density 2 makes about half the bytes line feeds, and 100000 almost none. The other bytes
        // are random and may themselves be '\n', which the reference count also sees.
        const unsigned roll = random() % static_cast<unsigned>(density);
        c = roll == 0 ? '\n' : static_cast<char>(random() % 256);
      }
      // The reference applies the rule directly. content.back() is valid because the smallest size
      // is 1.
      std::uint64_t expected = 0;
      for (char c : content) expected += c == '\n';
      if (content.back() != '\n') ++expected;
      SCOPED_TRACE(testing::Message() << size << " bytes, density " << density);
      EXPECT_EQ(count_lines(content), expected);
    }
  }
}

TEST(LooksBinary, ANulInTheFirst8KiBOnly) {
  // Gives `size` bytes of 'x' with one NUL at index `at`.
  auto with_nul_at = [](std::size_t at, std::size_t size) {
    std::string content(size, 'x');
    content[at] = '\0';
    return content;
  };
  EXPECT_FALSE(looks_binary(""));
  EXPECT_FALSE(looks_binary("plain text\n"));
  EXPECT_TRUE(looks_binary(std::string("\0", 1)));
  EXPECT_TRUE(looks_binary(with_nul_at(0, 10)));
  // The probe covers indices 0 to kBinaryProbeBytes - 1. A NUL at the last probed byte is found,
  // and one just past it is not.
  EXPECT_TRUE(looks_binary(with_nul_at(kBinaryProbeBytes - 1, kBinaryProbeBytes + 10)));
  EXPECT_FALSE(looks_binary(with_nul_at(kBinaryProbeBytes, kBinaryProbeBytes + 10)));
}

}  // namespace
}  // namespace kiv::scan
