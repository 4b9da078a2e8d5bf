// Completion scripts: generated from the command tree, and bash really completes with its own.
#include <gtest/gtest.h>

#include <filesystem>

#include "cli/src/commands.hpp"
#include "cli/src/completions.hpp"
#include "cli/tests/kiv_process.hpp"
#include "platform/src/path_lookup.hpp"

namespace kiv::cli {
namespace {

// Every shell whose completion script is generated and checked here.
constexpr std::string_view kShells[] = {"bash", "elvish", "fish", "powershell", "zsh"};

// For each shell, every name of every visible command and each of its long options must occur
// somewhere in the script text. This is a substring check, not a parse.
TEST(Completions, EveryScriptHoldsEveryVisibleNameAndOption) {
  for (std::string_view shell : kShells) {
    SCOPED_TRACE(shell);
    const std::string script = completion_script(shell);
    for (const CommandDef* command : command_table()) {
      if (command->hidden) continue;
      for (std::string_view name : names_of(*command)) {
        EXPECT_NE(script.find(name), std::string::npos) << name;
      }
      for (const ArgDef& arg : command->args) {
        if (arg.long_name.empty()) continue;
        // fish states a long option as `-l name`, the other shells as `--name`.
        const std::string written = (shell == "fish" ? "-l " : "--") + std::string(arg.long_name);
        EXPECT_NE(script.find(written), std::string::npos) << written;
      }
    }
    // Reserved names of coming features are not commands of this build.
    for (std::string_view reserved : {"verify", "confirm", "blocks", "contract"}) {
      // Checked against the whole script, so such a word may not occur even inside another word.
      EXPECT_EQ(script.find(reserved), std::string::npos) << reserved;
    }
    // The hidden `daemon run` and its options stay out.
    EXPECT_EQ(script.find("--spawn"), std::string::npos);
    EXPECT_EQ(script.find("--grant"), std::string::npos);
  }
}

TEST(Completions, JsonFlagDoesNotChangeTheScript) {
  KivSandbox box;
  const ProcessRun plain = box.kiv({"completions", "bash"});
  const ProcessRun json = box.kiv({"--json", "completions", "bash"});
  EXPECT_EQ(plain.status, 0);
  EXPECT_EQ(json.status, 0);
  EXPECT_EQ(plain.out, json.out);
  // The script on stdout is byte for byte what completion_script gives, with or without --json.
  EXPECT_EQ(plain.out, completion_script("bash"));
}

/// Runs bash with the generated script and prints what it offers for `line`.
class BashCompletion : public ::testing::Test {
 protected:
  void SetUp() override {
    script = box.dir / "kiv.bash";
    ASSERT_TRUE(platform::write_file_atomic(script, completion_script("bash")));
  }

  // Sources the script and fills COMP_WORDS with `words` in bash array syntax. It sets COMP_CWORD
  // to the index of the word being completed, calls _kiv and prints COMPREPLY joined by spaces.
  // Quoting in `words` is bash's, so '' is an empty word.
  std::string offered(const std::string& words, int cword) {
    const ProcessRun run = box.run({"bash", "-c",
                                    "source '" + script + "' && COMP_WORDS=(" + words +
                                        ") && COMP_CWORD=" + std::to_string(cword) +
                                        " && _kiv && echo \"${COMPREPLY[*]}\""});
    EXPECT_EQ(run.status, 0) << run.err;
    return run.out;
  }

  KivSandbox box;
  std::string script;
};

TEST_F(BashCompletion, CompletesCommandsAliasesAndValues) {
  struct Case {
    std::string words;
    int cword;
    std::string offered;
  };
  // In "kiv t a''" the alias t stands for term and a'' is the word a, so both attach and its alias
  // a are offered. When the word is empty, the global options come before the subcommands.
  const Case cases[] = {
      {"kiv te", 1, "term\n"},
      {"kiv term ''", 2,
       "--json --no-color --home -h --help -V --version list ls new attach a kill help\n"},
      {"kiv t a''", 2, "attach a\n"},
      {"kiv t new --c", 3, "--cwd\n"},
      {"kiv completions f", 2, "fish\n"},
      {"kiv daemon ''", 2,
       "--json --no-color --home -h --help -V --version start stop status help\n"},
      {"kiv update --v", 2, "--version\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words);
    EXPECT_EQ(offered(c.words, c.cword), c.offered);
  }
}

TEST(Completions, ZshAndFishScriptsParse) {
  struct Shell {
    std::string_view name;
    std::vector<std::string> check;
  };
  // zsh -n and fish --no-execute parse a script without running it.
  const Shell shells[] = {{"zsh", {"zsh", "-n"}}, {"fish", {"fish", "--no-execute"}}};
  KivSandbox box;
  int checked = 0;
  for (const Shell& shell : shells) {
    // A shell is checked only when it is found in /usr/bin or /bin, and the test is skipped when
    // neither shell is.
    if (!platform::find_on_path(shell.check.front(), "/usr/bin:/bin")) continue;
    SCOPED_TRACE(shell.name);
    const std::string path = box.dir / std::string(shell.name);
    ASSERT_TRUE(platform::write_file_atomic(path, completion_script(shell.name)));
    auto argv = shell.check;
    argv.push_back(path);
    const ProcessRun run = box.run(argv);
    EXPECT_EQ(run.status, 0) << run.err;
    ++checked;
  }
  if (checked == 0) GTEST_SKIP() << "neither zsh nor fish is installed";
}

TEST(Completions, FishCompletesWithItsScript) {
  if (!platform::find_on_path("fish", "/usr/bin:/bin")) GTEST_SKIP() << "fish is not installed";
  KivSandbox box;
  const std::string path = box.dir / "kiv.fish";
  ASSERT_TRUE(platform::write_file_atomic(path, completion_script("fish")));
  // complete -C prints each candidate followed by a tab and its description, one per line, for
  // both command lines in turn.
  const ProcessRun run =
      box.run({"fish", "--no-config", "-c",
               "source " + path + "; complete -C 'kiv te'; complete -C 'kiv t ki'"});
  EXPECT_EQ(
      run.out,
      "term\tTerminals held by the daemon: they survive closed windows and restarts of the UI\n"
      "kill\tEnd a terminal and its program\n");
}

}  // namespace
}  // namespace kiv::cli
