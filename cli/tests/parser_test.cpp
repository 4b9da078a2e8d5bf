// The grammar: words (and environment) in, records or a parser exit out.
#include <gtest/gtest.h>

#include <map>
#include <type_traits>
#include <variant>

#include "cli/src/cli.hpp"
#include "cli/src/cmd_completions.hpp"
#include "cli/src/cmd_daemon_run.hpp"
#include "cli/src/cmd_daemon_start.hpp"
#include "cli/src/cmd_dashboard.hpp"
#include "cli/src/cmd_login.hpp"
#include "cli/src/cmd_node_pair.hpp"
#include "cli/src/cmd_onboard.hpp"
#include "cli/src/cmd_scan.hpp"
#include "cli/src/cmd_term_attach.hpp"
#include "cli/src/cmd_term_kill.hpp"
#include "cli/src/cmd_term_new.hpp"
#include "cli/src/cmd_update.hpp"
#include "cli/src/commands.hpp"
#include "cli/src/parser.hpp"
#include "cli/src/settings.hpp"

namespace kiv::cli {
namespace {

using Env = std::map<std::string, std::string, std::less<>>;

// An environment variable set to an empty string reads here as unset. The map's transparent
// comparator lets the parser's string_view name be looked up without building a string.
std::variant<Matches, ParseExit> match(const std::vector<std::string>& words, const Env& env = {}) {
  return match_command_line(words, [&](std::string_view name) -> std::optional<std::string> {
    auto it = env.find(name);
    if (it == env.end() || it->second.empty()) return std::nullopt;
    return it->second;
  });
}

// A parser exit becomes a test failure and a default Cli is returned. The caller's later checks
// then fail on it instead of reading an absent variant member.
Cli parse(const std::vector<std::string>& words, const Env& env = {}) {
  auto matched = match(words, env);
  if (auto* exit = std::get_if<ParseExit>(&matched)) {
    ADD_FAILURE() << "parser exited: " << exit->text;
    return {};
  }
  return read_cli(std::get<Matches>(matched));
}

// Joins the words with single spaces for SCOPED_TRACE, so a failing case names its command line.
std::string joined(const std::vector<std::string>& words) {
  std::string out;
  for (const auto& w : words) out += (out.empty() ? "" : " ") + w;
  return out;
}

// The record a command reads out of its matches; none for commands without options.
using Record =
    std::variant<std::monostate, LoginArgs, DashboardArgs, OnboardArgs, StartArgs, RunArgs, NewArgs,
                 AttachArgs, KillArgs, PairArgs, ScanArgs, UpdateArgs, CompletionsArgs>;

TEST(Parser, WordsGiveTheirCommandAndRecord) {
  struct Case {
    std::vector<std::string> words;
    Env env;
    std::string_view command;
    Record expected;
  };
  // Aliases such as ui, map, t, ls and a resolve to the full command name. An option beats its
  // environment variable, which beats the built-in default (--gateway, KIV_GATEWAY, kGatewayUrl;
  // --base, KIV_DL, kReleaseBaseUrl), and KIV_HUB fills --hub when it is left out. --spawn takes
  // every later word, even --grant, and "map" must read as ScanArgs{} while "scan" reads as path
  // ".", depth 2, top 15, so those are ScanArgs' own defaults.
  const Case cases[] = {
      {{"ui"}, {}, "kiv dashboard", DashboardArgs{}},
      {{"dashboard", "--once"}, {}, "kiv dashboard", DashboardArgs{.once = true}},
      {{"map"}, {}, "kiv scan", ScanArgs{}},
      {{"t", "list"}, {}, "kiv term list", {}},
      {{"term", "ls"}, {}, "kiv term list", {}},
      {{"term", "new"}, {}, "kiv term new", NewArgs{}},
      {{"term", "new", "-d", "--", "cmd", "/c", "dir"},
       {},
       "kiv term new",
       NewArgs{.detach = true, .argv = {"cmd", "/c", "dir"}}},
      {{"term", "new", "--", "htop", "-d"}, {}, "kiv term new", NewArgs{.argv = {"htop", "-d"}}},
      {{"term", "new", "-t", "build", "--", "git", "status", "-s"},
       {},
       "kiv term new",
       NewArgs{.title = "build", .argv = {"git", "status", "-s"}}},
      // Everything after "--" is the program's, even our own global options.
      {{"term", "new", "--", "--json", "--"},
       {},
       "kiv term new",
       NewArgs{.argv = {"--json", "--"}}},
      {{"term", "new", "--title=ops", "--cwd", "/tmp"},
       {},
       "kiv term new",
       NewArgs{.title = "ops", .cwd = "/tmp"}},
      {{"term", "new", "-tops"}, {}, "kiv term new", NewArgs{.title = "ops"}},
      {{"term", "new", "-dt", "ops"}, {}, "kiv term new", NewArgs{.title = "ops", .detach = true}},
      {{"term", "a"}, {}, "kiv term attach", AttachArgs{}},
      {{"term", "attach", "t_ab", "--from", "1024"},
       {},
       "kiv term attach",
       AttachArgs{.id = "t_ab", .from = 1024}},
      {{"term", "attach", "--from=+18446744073709551615"},
       {},
       "kiv term attach",
       AttachArgs{.from = 18446744073709551615ULL}},
      {{"term", "kill", "ops", "-f"}, {}, "kiv term kill", KillArgs{.id = "ops", .force = true}},
      {{"term", "kill", "--", "-x"}, {}, "kiv term kill", KillArgs{.id = "-x"}},
      {{"daemon", "start"}, {}, "kiv daemon start", StartArgs{}},
      {{"daemon", "start", "--foreground"}, {}, "kiv daemon start", StartArgs{.foreground = true}},
      {{"daemon", "stop"}, {}, "kiv daemon stop", {}},
      {{"daemon", "status"}, {}, "kiv daemon status", {}},
      {{"daemon", "run"}, {}, "kiv daemon run", RunArgs{}},
      {{"daemon", "run", "--grant", "term.control@1=self", "--grant=daemon.admin@1"},
       {},
       "kiv daemon run",
       RunArgs{.grants = {"term.control@1=self", "daemon.admin@1"}}},
      {{"daemon", "run", "--grant", "term.control@1=self", "--spawn", "agent", "--port", "9",
        "--grant", "daemon.admin@1"},
       {},
       "kiv daemon run",
       RunArgs{.grants = {"term.control@1=self"},
               .spawn = {"agent", "--port", "9", "--grant", "daemon.admin@1"}}},
      {{"daemon", "run", "--spawn", "--", "-x", "--json"},
       {},
       "kiv daemon run",
       RunArgs{.spawn = {"--", "-x", "--json"}}},
      {{"onboard", "--no-input"}, {}, "kiv onboard", OnboardArgs{.no_input = true}},
      {{"onboard"}, {}, "kiv onboard", OnboardArgs{}},
      {{"scan"}, {}, "kiv scan", ScanArgs{.path = ".", .depth = 2, .top = 15}},
      {{"scan", "src", "--depth", "0", "--top", "0", "--hidden"},
       {},
       "kiv scan",
       ScanArgs{.path = "src", .depth = 0, .top = 0, .hidden = true}},
      {{"scan", "--top", "+7"}, {}, "kiv scan", ScanArgs{.top = 7}},
      {{"login"}, {}, "kiv login", LoginArgs{.gateway = std::string(kGatewayUrl)}},
      {{"login"},
       {{"KIV_GATEWAY", "https://gw.test"}},
       "kiv login",
       LoginArgs{.gateway = "https://gw.test"}},
      {{"login", "--gateway", "https://opt.test"},
       {{"KIV_GATEWAY", "https://gw.test"}},
       "kiv login",
       LoginArgs{.gateway = "https://opt.test"}},
      {{"login", "--token"},
       {},
       "kiv login",
       LoginArgs{.token = true, .gateway = std::string(kGatewayUrl)}},
      {{"login", "--email", "a@b.c"},
       {},
       "kiv login",
       LoginArgs{.email = "a@b.c", .gateway = std::string(kGatewayUrl)}},
      {{"update"}, {}, "kiv update", UpdateArgs{.base = std::string(kReleaseBaseUrl)}},
      {{"update"},
       {{"KIV_DL", "https://dl.test/cli"}},
       "kiv update",
       UpdateArgs{.base = "https://dl.test/cli"}},
      {{"update", "--version", "0.0.9", "--base", "https://o.test", "--check", "--force"},
       {{"KIV_DL", "https://dl.test/cli"}},
       "kiv update",
       UpdateArgs{.check = true, .version = "0.0.9", .base = "https://o.test", .force = true}},
      {{"node", "pair", "ABC", "--hub", "wss://h/hub/a/connect"},
       {},
       "kiv node pair",
       PairArgs{.code = "ABC", .hub = "wss://h/hub/a/connect"}},
      {{"node", "pair", "ABC", "--name", "box"},
       {{"KIV_HUB", "wss://env"}},
       "kiv node pair",
       PairArgs{.code = "ABC", .hub = "wss://env", .name = "box"}},
      {{"node", "status"}, {}, "kiv node status", {}},
      {{"node", "unpair"}, {}, "kiv node unpair", {}},
      {{"whoami"}, {}, "kiv whoami", {}},
      {{"logout"}, {}, "kiv logout", {}},
      {{"version"}, {}, "kiv version", {}},
      {{"completions", "zsh"}, {}, "kiv completions", CompletionsArgs{.shell = "zsh"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(joined(c.words));
    const Cli cli = parse(c.words, c.env);
    ASSERT_NE(cli.matches.command, nullptr);
    EXPECT_FALSE(cli.matches.external);
    EXPECT_EQ(full_name(*cli.matches.command), c.command);
    // The template lambda is instantiated per Record alternative. For monostate it checks nothing
    // beyond the command name; otherwise it reads that Args type from the matches and compares the
    // record.
    std::visit(
        [&]<class Args>(const Args& expected) {
          if constexpr (!std::is_same_v<Args, std::monostate>) {
            EXPECT_EQ(Args::read(cli.matches), expected);
          }
        },
        c.expected);
  }
}

// An unknown first word makes the match external: that word and all after it are kept verbatim,
// and --json among them does not set the global flag.
TEST(Parser, AnUnknownNameTakesEveryWordAfterIt) {
  // The parser does not look past an unknown name.
  const Cli cli = parse({"frob", "--json", "-x", "--", "y"});
  ASSERT_TRUE(cli.matches.external);
  EXPECT_EQ(*cli.matches.external, (std::vector<std::string>{"frob", "--json", "-x", "--", "y"}));
  EXPECT_FALSE(cli.json);
}

TEST(Parser, GlobalOptionsAtEveryLevel) {
  struct Case {
    std::vector<std::string> words;
    Env env;
    bool json;
    bool no_color;
    std::optional<std::string> home;
  };
  // --json, --no-color and --home count before or after the subcommand words, and --home beats
  // KIV_HOME. After an unknown name only options before it count, so "--json frob --home /x" sets
  // json but leaves home unset.
  const Case cases[] = {
      {{"--json", "term", "list"}, {}, true, false, std::nullopt},
      {{"term", "--json", "list"}, {}, true, false, std::nullopt},
      {{"term", "list", "--json"}, {}, true, false, std::nullopt},
      {{"--home", "/h", "daemon", "status", "--no-color"}, {}, false, true, "/h"},
      {{"daemon", "status", "--home=/h"}, {}, false, false, "/h"},
      {{"version"}, {{"KIV_HOME", "/env"}}, false, false, "/env"},
      {{"version", "--home", "/opt"}, {{"KIV_HOME", "/env"}}, false, false, "/opt"},
      {{"frob"}, {{"KIV_HOME", "/env"}}, false, false, "/env"},
      {{"--json", "frob", "--home", "/x"}, {}, true, false, std::nullopt},
      // Words after "--" and after --spawn belong to the program, not to kiv.
      {{"term", "new", "--", "--json", "--no-color"}, {}, false, false, std::nullopt},
      {{"daemon", "run", "--spawn", "agent", "--json", "--home", "/x"},
       {},
       false,
       false,
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(joined(c.words));
    const Cli cli = parse(c.words, c.env);
    EXPECT_EQ(cli.json, c.json);
    EXPECT_EQ(cli.no_color, c.no_color);
    EXPECT_EQ(cli.home, c.home);
  }
}

// Every refusal exits 2 on stderr and is matched by a fragment of its text. "-1" after --top reads
// as an option, so the error is a missing value. 2^64 overflows --from, an empty --home is refused
// even when KIV_HOME is set, and invalid UTF-8 is refused in external words too.
TEST(Parser, RefusalsExitWithTwoOnStderr) {
  struct Case {
    std::vector<std::string> words;
    Env env;
    std::string_view says;
  };
  const Case cases[] = {
      {{"term", "new", "htop"}, {}, "unexpected argument 'htop'"},
      {{"term", "kill"}, {}, "<ID>"},
      {{"term", "attach", "--from", "0x10"}, {}, "invalid value '0x10'"},
      {{"term", "attach", "--from", "18446744073709551616"}, {}, "invalid value"},
      {{"scan", "--top", " 7"}, {}, "invalid value ' 7'"},
      {{"scan", "--top", "-1"}, {}, "a value is required for '--top <TOP>'"},
      {{"scan", "--top", "1.5"}, {}, "invalid value '1.5'"},
      {{"scan", "--top", "++7"}, {}, "invalid value '++7'"},
      {{"scan", "a", "b"}, {}, "unexpected argument 'b'"},
      {{"daemon", "run", "--spawn"}, {}, "a value is required for '--spawn <ARGV>...'"},
      {{"daemon", "run", "--grant"}, {}, "a value is required"},
      {{"daemon", "run", "--grant", "-x"}, {}, "a value is required"},
      {{"update", "--version"}, {}, "a value is required for '--version <V>'"},
      {{"node", "pair", "ABC"}, {}, "--hub <HUB>"},
      {{"node", "pair", "--hub", "wss://h"}, {}, "<CODE>"},
      {{"node", "status", "extra"}, {}, "unexpected argument 'extra'"},
      {{"completions", "Zsh"}, {}, "[possible values: bash, elvish, fish, powershell, zsh]"},
      {{"completions"}, {}, "<SHELL>"},
      {{"--home"}, {}, "a value is required for '--home <DIR>'"},
      // Regression: an empty home was the current directory, where the daemon left its files.
      {{"--home", "", "daemon", "start"},
       {},
       "invalid value '' for '--home <DIR>': it must not be empty"},
      {{"daemon", "start", "--home="},
       {{"KIV_HOME", "/env"}},
       "leave '--home' out for its default"},
      {{"term", "list", "--bogus"}, {}, "unexpected argument '--bogus'"},
      {{"term", "kill", "x", "--force=yes"}, {}, "unexpected value 'yes'"},
      {{"term", "new", "-t", "a", "-t", "b"}, {}, "cannot be used multiple times"},
      {{"term", "lst"}, {}, "a similar subcommand exists: 'list'"},
      {{"--json"}, {}, "Usage: kiv [OPTIONS] <COMMAND>"},
      {{"term", "new", "-t", "\xff"}, {}, "invalid UTF-8"},
      {{"frob", "\xff"}, {}, "invalid UTF-8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(joined(c.words));
    auto matched = match(c.words, c.env);
    ASSERT_TRUE(std::holds_alternative<ParseExit>(matched));
    const auto& exit = std::get<ParseExit>(matched);
    EXPECT_EQ(exit.status, 2);
    EXPECT_FALSE(exit.to_stdout);
    EXPECT_NE(exit.text.find(c.says), std::string::npos) << exit.text;
  }
}

// Help and version exit 0 on stdout. -V and --version print the version from any command level,
// help works as a word or as a flag at any level, and "t new" finds the same help as "term new".
TEST(Parser, HelpAndVersionExitWithZeroOnStdout) {
  struct Case {
    std::vector<std::string> words;
    std::string_view starts;
  };
  const Case cases[] = {
      {{"--help"}, "Tarnwick on this machine"},
      {{"-h"}, "Tarnwick on this machine"},
      {{"help"}, "Tarnwick on this machine"},
      {{"help", "term"}, "Terminals held by the daemon"},
      {{"help", "t", "new"}, "Open a terminal"},
      {{"term", "help", "kill"}, "End a terminal"},
      {{"daemon", "run", "--help"}, "Run the daemon in this terminal"},
      {{"--version"}, "kiv 0.1.0\n"},
      {{"-V"}, "kiv 0.1.0\n"},
      {{"completions", "--version"}, "kiv 0.1.0\n"},
      {{"term", "new", "-V"}, "kiv 0.1.0\n"},
      {{"update", "--help"}, "Update kiv to the latest release"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(joined(c.words));
    auto matched = match(c.words);
    ASSERT_TRUE(std::holds_alternative<ParseExit>(matched));
    const auto& exit = std::get<ParseExit>(matched);
    EXPECT_EQ(exit.status, 0);
    EXPECT_TRUE(exit.to_stdout);
    EXPECT_TRUE(exit.text.starts_with(c.starts)) << exit.text;
  }
}

// update takes --version with a value of its own, and its short -V is refused with status 2
// instead of printing kiv's version.
TEST(Parser, UpdateHasNoVersionFlag) {
  auto matched = match({"update", "-V"});
  ASSERT_TRUE(std::holds_alternative<ParseExit>(matched));
  EXPECT_EQ(std::get<ParseExit>(matched).status, 2);
}

// No words at all, or a group name without a subcommand, prints usage as an error on stderr with
// status 2.
TEST(Parser, GroupsWithoutSubcommandShowTheirHelpAsAnError) {
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{}, {"term"}, {"daemon"}, {"node"}}) {
    SCOPED_TRACE(joined(words));
    auto matched = match(words);
    ASSERT_TRUE(std::holds_alternative<ParseExit>(matched));
    const auto& exit = std::get<ParseExit>(matched);
    EXPECT_EQ(exit.status, 2);
    EXPECT_FALSE(exit.to_stdout);
    EXPECT_NE(exit.text.find("Usage: kiv"), std::string::npos);
  }
}

// Accepted are only ASCII digits with at most one leading plus, leading zeros allowed, and values
// up to 2^64 - 1. Whitespace, signs beyond one plus, hex, exponents, decimals, an empty string or
// a lone plus all give nullopt.
TEST(Parser, UnsignedValuesAreStrictDecimals) {
  struct Case {
    std::string_view text;
    std::optional<std::uint64_t> value;
  };
  const Case cases[] = {
      {"0", 0},
      {"+7", 7},
      {"007", 7},
      {"18446744073709551615", 18446744073709551615ULL},
      {"18446744073709551616", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-1", std::nullopt},
      {" 7", std::nullopt},
      {"7 ", std::nullopt},
      {"0x10", std::nullopt},
      {"1e3", std::nullopt},
      {"1.5", std::nullopt},
      {"++7", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_unsigned(c.text), c.value);
  }
}

}  // namespace
}  // namespace kiv::cli
