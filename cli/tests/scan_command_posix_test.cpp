// `kiv scan` as a user meets it: exact columns, the JSON document, errors and PATH rules.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "cli/tests/kiv_process.hpp"
#include "cli/tests/pty_runner.hpp"

namespace kiv::cli {
namespace {

namespace fs = std::filesystem;

void write_file(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  // Written in binary mode, so bytes such as the NULs in logo.png reach the file unchanged.
  std::ofstream(path, std::ios::binary) << content;
}

/// A sandbox holding one small repository, `repo`, made with the real git.
class ScanCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The path is canonical (symlinks resolved), because the exact outputs below compare it with
    // the path kiv prints.
    repo = fs::canonical(box.dir.path).string() + "/repo";
    put("src/main.rs", "fn main() {\n    run();\n}\n");
    // With no final newline this still counts as 2 lines, so the Rust total is 3 + 2 = 5.
    put("src/lib/util.rs", "a\nb");
    put("src/lib/names.py", "x\n");
    put("docs/guide.md", "# guide\n\ntext\n");
    put("README.md", "# repo\n");
    // This file holds NUL bytes. It is the one file under "binary" in the outputs and the one
    // "Other" file with 0 lines.
    put("logo.png", std::string("\x89PNG\0\0", 6));
    // With git, out/ is ignored, so the 9 lines of out/gen.c count only when the tree is walked
    // without git.
    put(".gitignore", "out/\n");
    put("out/gen.c", "1\n2\n3\n4\n5\n6\n7\n8\n9\n");
    // Only `git init` is run: the files stay untracked. The fixture is skipped where git cannot
    // run.
    const ProcessRun init = box.run({"git", "-C", repo, "init", "-q"});
    if (init.status != 0) GTEST_SKIP() << "git cannot run here: " << init.err;
  }

  void put(const std::string& path, const std::string& content) {
    write_file(fs::path(repo) / path, content);
  }

  KivSandbox box;
  std::string repo;
};

TEST_F(ScanCommandTest, PlainColumnsWithShareBars) {
  // CLICOLOR_FORCE=1 makes kiv style its output although stdout is a pipe.
  const ProcessRun run = box.kiv({"scan", repo, "--top", "2"}, {"CLICOLOR_FORCE=1"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  // Styled as a console would show it, so every style is checked as well.
  const std::string dim = "\x1b[2m", cyan = "\x1b[1m\x1b[36m", reset = "\x1b[0m";
  // Each bar cell stands for 5% of the lines. Rust has 5 of 10 lines, 50.0% and 10 cells; Markdown
  // 40.0% and 8; Python 10.0% and 2; Other gets no bar. With --top 2 the remaining two directories
  // are only counted.
  EXPECT_EQ(run.out,
            cyan + repo + reset + "\n" + "  " + dim + "git  " + reset + "  " + repo + "\n" + "  " +
                dim + "total" + reset + "  6 files, 10 lines, 4 languages\n" + "\n" + dim +
                "language  files  lines  share" + reset + "\n" + "Rust      2      5      50.0%  " +
                cyan + "██████████" + reset + "\n" + "Markdown  2      4      40.0%  " + cyan +
                "████████" + reset + "\n" + "Python    1      1      10.0%  " + cyan + "██" +
                reset + "\n" + "Other     1      0      0.0%\n" + "\n" + dim +
                "directory  files  lines  main language" + reset + "\n" +
                "src/lib    2      3      Rust\n" + "docs       1      3      Markdown\n" + dim +
                "… 2 more directories (--top)" + reset + "\n" + dim +
                "lines not counted: 1 binary, 0 large, 0 unreadable" + reset + "\n" + "\n" + dim +
                "--json for a machine" + reset + "\n");
}

TEST_F(ScanCommandTest, OneJsonDocument) {
  box.cwd = repo;
  // With no path, the current directory, here repo, is scanned. Depth 1 folds src/lib into src,
  // giving 3 files and 3 + 2 + 1 = 6 lines; "." holds README.md and logo.png, 2 files with 1 line.
  const ProcessRun run = box.kiv({"--json", "map", "--depth", "1", "--top", "3"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, R"({
  "dirs": [
    {
      "files": 3,
      "language": "Rust",
      "lines": 6,
      "path": "src"
    },
    {
      "files": 1,
      "language": "Markdown",
      "lines": 3,
      "path": "docs"
    },
    {
      "files": 2,
      "language": "Markdown",
      "lines": 1,
      "path": "."
    }
  ],
  "files": 6,
  "git": true,
  "languages": [
    {
      "files": 2,
      "lines": 5,
      "name": "Rust"
    },
    {
      "files": 2,
      "lines": 4,
      "name": "Markdown"
    },
    {
      "files": 1,
      "lines": 1,
      "name": "Python"
    },
    {
      "files": 1,
      "lines": 0,
      "name": "Other"
    }
  ],
  "lines": 10,
  "module": "harness/cli",
  "root": ")" + repo + R"(",
  "skipped": {
    "binary": 1,
    "large": 0,
    "unreadable": 0
  }
}
)");
}

TEST_F(ScanCommandTest, WithoutGitOnAnAbsolutePathEntryTheTreeIsWalked) {
  // A program named git in the scanned tree and on relative PATH entries must never run.
  put("git", "#!/bin/sh\ntouch " + repo + "/PLANTED-GIT-RAN\n");
  fs::permissions(fs::path(repo) / "git", fs::perms::owner_all);
  box.cwd = repo;
  struct Case {
    std::string path;
    std::string git_line;
    std::string total_line;
  };
  // ".:bin:" has only relative and empty entries, so no git is used: out/gen.c and the planted
  // script are walked, 8 files and 21 lines. With /usr/bin:/bin the real git drops out/ but keeps
  // the untracked script: 7 files and 12 lines.
  const Case cases[] = {
      // The walk knows no ignore rules: out/gen.c is counted too.
      {".:bin:", "  git    not a repository\n", "  total  8 files, 21 lines, 5 languages\n"},
      {"/usr/bin:/bin", "  git    " + repo + "\n", "  total  7 files, 12 lines, 4 languages\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    box.path = c.path;
    const ProcessRun run = box.kiv({"scan"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find(c.git_line), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(c.total_line), std::string::npos) << run.out;
    // The marker never exists, so the planted script ran in neither case.
    EXPECT_FALSE(fs::exists(repo + "/PLANTED-GIT-RAN"));
  }
}

TEST_F(ScanCommandTest, ControlCharactersInNamesNeverReachTheConsole) {
  // The directory name holds ESC and BEL. Console output must drop those bytes but keep the
  // printable rest, "evil]0;title".
  put("evil\x1b]0;title\x07/x.c", "x\n");
  const ProcessRun plain = box.kiv({"scan", repo}, {"CLICOLOR_FORCE=1"});
  EXPECT_EQ(plain.status, 0);
  EXPECT_EQ(plain.out.find('\x07'), std::string::npos);
  EXPECT_EQ(plain.out.find("\x1b]"), std::string::npos);
  EXPECT_NE(plain.out.find("evil]0;title"), std::string::npos) << plain.out;
  // JSON keeps the name, escaped.
  const ProcessRun as_json = box.kiv({"--json", "scan", repo});
  EXPECT_NE(as_json.out.find(R"("path": "evil\u001b]0;title\u0007")"), std::string::npos)
      << as_json.out;
}

TEST_F(ScanCommandTest, EmptyDirectoryAndBadPaths) {
  fs::create_directories(box.dir / "empty");
  const std::string empty = fs::canonical(box.dir / "empty").string();
  struct Case {
    std::vector<std::string> words;
    int status;
    std::string out;
    std::string err;
  };
  // An empty directory exits 0 with "! no files found". A missing path or a file exits 2 with an
  // error and a hint on stderr. With --json, the error is a document on stdout and stderr stays
  // empty.
  const Case cases[] = {
      {{"scan", empty},
       0,
       empty +
           "\n  git    not a repository\n  total  0 files, 0 lines, 0 languages\n! no files found\n"
           "--json for a machine\n",
       ""},
      {{"scan", box.dir / "missing"},
       2,
       "",
       "error: no such path: " + box.dir / "missing" +
           "\n  hint: pass an existing directory: kiv scan ./my-repo\n"},
      {{"scan", repo + "/README.md"},
       2,
       "",
       "error: not a directory: " + repo +
           "/README.md\n  hint: pass the directory that holds the code\n"},
      {{"--json", "scan", box.dir / "missing"},
       2,
       "{\n  \"error\": {\n    \"code\": \"invalid_argument\",\n"
       "    \"hint\": \"pass an existing directory: kiv scan ./my-repo\",\n"
       "    \"message\": \"no such path: " +
           box.dir / "missing" +
           "\",\n"
           "    \"module\": \"harness/cli\"\n  }\n}\n",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words.back());
    const ProcessRun run = box.kiv(c.words);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
  }
  // The empty tree's JSON still carries empty arrays and zero counts, not absent keys.
  const ProcessRun as_json = box.kiv({"--json", "scan", empty});
  EXPECT_NE(as_json.out.find("\"dirs\": [],"), std::string::npos) << as_json.out;
  EXPECT_NE(as_json.out.find("\"languages\": [],"), std::string::npos) << as_json.out;
  EXPECT_NE(as_json.out.find("\"files\": 0,"), std::string::npos) << as_json.out;
}

TEST_F(ScanCommandTest, TopZeroShowsOnlyTheHeaderAndTheCountOfTheRest) {
  // Depth 0 leaves a single directory, the root. Top 0 shows none of it, so the header is followed
  // directly by "… 1 more".
  const ProcessRun run = box.kiv({"scan", repo, "--top", "0", "--depth", "0"});
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find("directory  files  lines  main language\n… 1 more directories (--top)\n"),
            std::string::npos)
      << run.out;
}

TEST_F(ScanCommandTest, UnreadableFilesAndDirectoriesAreCounted) {
  // Running as user 65534 through setpriv needs root; the test is skipped otherwise.
  if (box.run({"id", "-u"}).out != "0\n") GTEST_SKIP() << "needs root to scan as another user";
  const std::string tree = box.dir / "shared";
  write_file(tree + "/open.c", "x\n");
  write_file(tree + "/closed.c", "x\n");
  write_file(tree + "/closed-dir/inner.c", "x\n");
  // Others may pass through the sandbox and list and enter shared, but closed.c and closed-dir are
  // owner-only. The unprivileged scan therefore counts only open.c and reports 2 unreadable.
  fs::permissions(box.dir.path, fs::perms::owner_all | fs::perms::others_exec);
  fs::permissions(tree, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(tree + "/closed.c", fs::perms::owner_all);
  fs::permissions(tree + "/closed-dir", fs::perms::owner_all);
  const ProcessRun run = box.run(
      {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", kiv_program(), "scan", tree});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("  total  1 files, 1 lines, 1 languages\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("lines not counted: 0 binary, 0 large, 2 unreadable\n"), std::string::npos)
      << run.out;
}

TEST_F(ScanCommandTest, OnAConsoleASpinnerTurnsOnStderrAndIsClearedBeforeTheTable) {
  // On a pseudo terminal stderr is a console, so the spinner shows. --no-color keeps styles out of
  // the screen text.
  PtyRunner console({kiv_program(), "--no-color", "scan", repo});
  ASSERT_EQ(console.wait_exit(), 0);
  const std::string screen = console.screen();
  const auto spinner = screen.find(" scanning …");
  // The last carriage return plus erase-line must fall after the spinner and before the table. The
  // table line is searched with \r\n because the terminal turns each newline into that pair.
  const auto cleared = screen.rfind("\r\x1b[2K");
  const auto table = screen.find(repo + "\r\n");
  ASSERT_NE(spinner, std::string::npos) << screen;
  ASSERT_NE(table, std::string::npos) << screen;
  EXPECT_LT(spinner, cleared);
  EXPECT_LT(cleared, table);
}

}  // namespace
}  // namespace kiv::cli
