/*
 * Checks how the daemon's home is chosen and spelled, which fixed file names hang off it, how the
 * endpoint name follows from an explicit home, and how the home and its logs directory are
 * created. Environment variables are set through an EnvOverride declared inside each test or loop,
 * so each case starts from the values it sets itself. Expected paths are built with the local
 * helpers native and absolute, so one table of wanted texts holds on every system.
 */
#include "ipc/src/home.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "platform/src/paths.hpp"
#include "platform/src/user.hpp"
#include "platform/tests/env_override.hpp"
#include "platform/tests/os_helpers.hpp"
#include "platform/tests/scratch_dir.hpp"

namespace kiv::ipc {
namespace {

namespace fs = std::filesystem;

/// `path` as this system spells it: with its own separators.
std::string native(std::string_view path) {
  // Round-trips through the platform path type so that make_preferred swaps '/' for the system's
  // own separator; where '/' is already preferred the text comes back unchanged.
  return platform::path_to_utf8(platform::path_from_utf8(path).make_preferred());
}

/// The normal spelling `path` made absolute: on Windows "/srv" is on the current drive.
std::string absolute(std::string_view path) {
  // fs::absolute joins a relative path onto the current working directory, so "h" becomes that
  // directory followed by "h".
  return platform::path_to_utf8(fs::absolute(platform::path_from_utf8(path)));
}

TEST(ResolveHome, KivHomeThenUserProfileThenHome) {
  // std::nullopt leaves a variable unset for the case, while "" sets it to empty text.
  struct Case {
    std::optional<std::string> kiv_home, userprofile, home;
    HomeDir want;
  };
  const std::string profile = native("/p"), home = native("/h");
  // The rows show a non-empty KIV_HOME winning and being made absolute without its trailing
  // separator, and an empty one counting as unset; then USERPROFILE, then HOME, each with ".kiv"
  // appended and overridden false, an empty USERPROFILE being skipped as well.
  const Case cases[] = {
      {"/srv/kiv", profile, home, {absolute("/srv/kiv"), true}},
      {"rel/kiv", profile, home, {absolute("rel/kiv"), true}},
      {"", profile, home, {native("/p/.kiv"), false}},
      {std::nullopt, profile, home, {native("/p/.kiv"), false}},
      {std::nullopt, "", home, {native("/h/.kiv"), false}},
      {"", std::nullopt, home, {native("/h/.kiv"), false}},
      {"/srv/kiv/", std::nullopt, std::nullopt, {absolute("/srv/kiv"), true}},
  };
  for (const auto& c : cases) {
    // Labels each failure with the three values, "<unset>" standing for an unset variable.
    SCOPED_TRACE(c.kiv_home.value_or("<unset>") + " | " + c.userprofile.value_or("<unset>") +
                 " | " + c.home.value_or("<unset>"));
    // Declared inside the loop so each case gets its own override.
    platform::EnvOverride env;
    env.set("KIV_HOME", c.kiv_home);
    env.set("USERPROFILE", c.userprofile);
    env.set("HOME", c.home);
    EXPECT_EQ(resolve_home(), c.want);
  }
}

TEST(ResolveHome, WithoutAnyProfileVariableUsesTheAccountsHome) {
  platform::EnvOverride env;
  env.set("KIV_HOME", std::nullopt);
  env.set("USERPROFILE", std::nullopt);
  env.set("HOME", std::nullopt);
  // With none of the three variables set, the home is the account's profile directory from the
  // platform layer plus ".kiv", and is not marked overridden.
  const HomeDir home = resolve_home();
  EXPECT_FALSE(home.overridden);
  EXPECT_EQ(home.path, (fs::path(platform::user_profile_dir()) / ".kiv").string());
}

// Regression: "/h" and "/h/" hashed to two endpoints, so two daemons served one directory.
// The wanted texts are normal spellings, made absolute as this system does it.
TEST(ExplicitHome, EverySpellingOfOneDirectoryGivesOneText) {
  struct Case {
    const char* given;
    const char* want;
  };
  // Trailing separators, "." steps, ".." steps and doubled separators all fold into one text; a
  // relative input stays relative here and is made absolute by the comparison below.
  const Case cases[] = {
      {"/abs/h", "/abs/h"},
      {"/abs/h/", "/abs/h"},
      {"/abs/h/.", "/abs/h"},
      {"/x/../abs/h", "/abs/h"},
      {"/abs//h//", "/abs/h"},
      {"/abs/./h/./", "/abs/h"},
      {"h", "h"},
      {"./h/", "h"},
      {"/", "/"},
      {"/abs/h/..", "/abs"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    // explicit_home always yields overridden true, and the wanted text goes through absolute(), so
    // "h" and "./h/" are compared against the current directory plus "h".
    EXPECT_EQ(explicit_home(c.given), (HomeDir{absolute(c.want), true}));
  }
}

TEST(HomePaths, JoinTheFixedNames) {
  // Every name below is joined onto the home path, and the log file sits one level deeper, inside
  // logs_dir.
  const HomeDir home{native("/h/.kiv"), false};
  EXPECT_EQ(token_path(home), native("/h/.kiv/daemon.token"));
  EXPECT_EQ(token_tmp_path(home), native("/h/.kiv/daemon.token.tmp"));
  EXPECT_EQ(pid_path(home), native("/h/.kiv/daemon.pid"));
  EXPECT_EQ(node_file_path(home), native("/h/.kiv/node.json"));
  EXPECT_EQ(session_file_path(home), native("/h/.kiv/session.json"));
  EXPECT_EQ(logs_dir(home), native("/h/.kiv/logs"));
  EXPECT_EQ(journal_path(home), native("/h/.kiv/journal.jsonl"));
  EXPECT_EQ(daemon_log_path(home), native("/h/.kiv/logs/daemon.log"));
}

TEST(DaemonEndpoint, HashesTheExplicitHomeTextAsGiven) {
  struct Case {
    HomeDir home;
    const char* want;
  };
  // Homes that are not overridden share the plain "kiv-daemon" whatever their path; an overridden
  // home gets "kiv-daemon-" plus sixteen hex digits computed from its exact text, so any byte of
  // difference, even a trailing separator, gives another name.
  const Case cases[] = {
      {{"/home/u/.kiv", false}, "kiv-daemon"},
      {{"/somewhere/else", false}, "kiv-daemon"},
      {{"/home/u/.kiv", true}, "kiv-daemon-ed4cae3050e0caf2"},
      // A trailing separator is another text, so another endpoint.
      {{"/home/u/.kiv/", true}, "kiv-daemon-1a16d9196df8b587"},
      {{"", true}, "kiv-daemon-cbf29ce484222325"},
      {{"a", true}, "kiv-daemon-af63dc4c8601ec8c"},
      {{"foobar", true}, "kiv-daemon-85944171f73967e8"},
      // Bytes that are not UTF-8 are hashed as U+FFFD.
      {{"/tmp/\xff", true}, "kiv-daemon-3af2f06f472ed7ad"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.home.path);
    // Only the name is compared here; where that name is placed is left to the platform-specific
    // tests.
    EXPECT_EQ(daemon_endpoint_name(c.home), c.want);
  }
}

TEST(EnsureHomeDirs, CreatesHomeAndLogsPrivately) {
  platform::ScratchDir dir;
  // "deep/home" does not exist yet, so the call must create the missing parent as well.
  const HomeDir home{dir / "deep/home", true};
  ASSERT_TRUE(ensure_home_dirs(home));
  // The second call finds both directories already in place and must still succeed.
  ASSERT_TRUE(ensure_home_dirs(home));
  for (const auto& path : {home.path, logs_dir(home)}) {
    EXPECT_TRUE(fs::is_directory(platform::path_from_utf8(path))) << path;
    // Both the home and its logs directory are checked for owner-only permissions.
    EXPECT_NE(platform::is_owner_only(path), false) << path;
  }
}

TEST(EnsureHomeDirs, StopsAtTheFirstFailure) {
  platform::ScratchDir dir;
  // A regular file occupies the home's path, so creating the home itself fails and the error names
  // the home.
  std::ofstream(dir / "home") << "a file";
  auto made = ensure_home_dirs(HomeDir{dir / "home", true});
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().object, dir / "home");

  const HomeDir blocked_logs{dir / "h2", true};
  // The home is created beforehand and a file sits where logs should go, so only the second step
  // fails, and the error names the logs path, not the home.
  fs::create_directory(platform::path_from_utf8(blocked_logs.path));
  std::ofstream(platform::path_from_utf8(logs_dir(blocked_logs))) << "a file";
  made = ensure_home_dirs(blocked_logs);
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().object, logs_dir(blocked_logs));
}

}  // namespace
}  // namespace kiv::ipc
