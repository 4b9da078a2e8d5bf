#include "ipc/src/home.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "platform/src/user.hpp"
#include "platform/tests/env_override.hpp"
#include "platform/tests/scratch_dir.hpp"

namespace kiv::ipc {
namespace {

namespace fs = std::filesystem;

TEST(ResolveHome, KivHomeThenUserProfileThenHome) {
  const std::string cwd = fs::current_path().string();
  struct Case {
    std::optional<std::string> kiv_home, userprofile, home;
    HomeDir want;
  };
  const Case cases[] = {
      {"/srv/kiv", "/p", "/h", {"/srv/kiv", true}},
      {"rel/kiv", "/p", "/h", {cwd + "/rel/kiv", true}},
      {"", "/p", "/h", {"/p/.kiv", false}},
      {std::nullopt, "/p", "/h", {"/p/.kiv", false}},
      {std::nullopt, "", "/h", {"/h/.kiv", false}},
      {"", std::nullopt, "/h", {"/h/.kiv", false}},
      {"/srv/kiv/", std::nullopt, std::nullopt, {"/srv/kiv", true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kiv_home.value_or("<unset>") + " | " + c.userprofile.value_or("<unset>") +
                 " | " + c.home.value_or("<unset>"));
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
  const HomeDir home = resolve_home();
  EXPECT_FALSE(home.overridden);
  EXPECT_EQ(home.path, (fs::path(platform::user_profile_dir()) / ".kiv").string());
}

// Regression: "/h" and "/h/" hashed to two endpoints, so two daemons served one directory.
TEST(ExplicitHome, EverySpellingOfOneDirectoryGivesOneText) {
  const std::string cwd = fs::current_path().string();
  struct Case {
    const char* given;
    std::string want;
  };
  const Case cases[] = {
      {"/abs/h", "/abs/h"},      {"/abs/h/", "/abs/h"},    {"/abs/h/.", "/abs/h"},
      {"/x/../abs/h", "/abs/h"}, {"//abs//h//", "/abs/h"}, {"/abs/./h/./", "/abs/h"},
      {"h", cwd + "/h"},         {"./h/", cwd + "/h"},     {"/", "/"},
      {"/abs/h/..", "/abs"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    EXPECT_EQ(explicit_home(c.given), (HomeDir{c.want, true}));
  }
}

TEST(HomePaths, JoinTheFixedNames) {
  const HomeDir home{"/h/.kiv", false};
  EXPECT_EQ(token_path(home), "/h/.kiv/daemon.token");
  EXPECT_EQ(token_tmp_path(home), "/h/.kiv/daemon.token.tmp");
  EXPECT_EQ(pid_path(home), "/h/.kiv/daemon.pid");
  EXPECT_EQ(node_file_path(home), "/h/.kiv/node.json");
  EXPECT_EQ(logs_dir(home), "/h/.kiv/logs");
  EXPECT_EQ(journal_path(home), "/h/.kiv/journal.jsonl");
  EXPECT_EQ(daemon_log_path(home), "/h/.kiv/logs/daemon.log");
}

TEST(DaemonEndpoint, HashesTheExplicitHomeTextAsGiven) {
  struct Case {
    HomeDir home;
    const char* want;
  };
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
    EXPECT_EQ(daemon_endpoint_name(c.home), c.want);
  }
}

TEST(DaemonEndpoint, LivesInThePerUserDirectoryUnderTmpdir) {
  platform::EnvOverride env;
  env.set("TMPDIR", "/var/tmp/t");
  const std::string dir = "/var/tmp/t/kiv-" + platform::current_user().text;
  EXPECT_EQ(daemon_endpoint(HomeDir{"x", false}), dir + "/kiv-daemon");
  EXPECT_EQ(daemon_endpoint(HomeDir{"x", true}), dir + "/" + daemon_endpoint_name(HomeDir{"x", true}));
  env.set("TMPDIR", "");
  EXPECT_TRUE(daemon_endpoint(HomeDir{"x", false}).starts_with("/tmp/kiv-"));
}

TEST(EnsureHomeDirs, CreatesHomeAndLogsPrivately) {
  platform::ScratchDir dir;
  const HomeDir home{dir / "deep/home", true};
  ASSERT_TRUE(ensure_home_dirs(home));
  ASSERT_TRUE(ensure_home_dirs(home));
  for (const auto& path : {home.path, logs_dir(home)}) {
    const auto status = fs::status(path);
    EXPECT_TRUE(fs::is_directory(status)) << path;
    EXPECT_EQ(status.permissions() & fs::perms::all, fs::perms::owner_all) << path;
  }
}

TEST(EnsureHomeDirs, StopsAtTheFirstFailure) {
  platform::ScratchDir dir;
  std::ofstream(dir / "home") << "a file";
  auto made = ensure_home_dirs(HomeDir{dir / "home", true});
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().object, dir / "home");

  fs::create_directory(dir / "h2");
  std::ofstream(dir / "h2/logs") << "a file";
  made = ensure_home_dirs(HomeDir{dir / "h2", true});
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().object, dir / "h2/logs");
}

}  // namespace
}  // namespace kiv::ipc
