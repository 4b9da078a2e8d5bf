/*
 * Checks, on POSIX and through EnvOverride, how environment reads treat empty, unset and non-UTF-8
 * values, and how user_profile_dir and temp_dir choose between variables and fallbacks.
 */
#include "platform/src/user.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/src/env.hpp"
#include "platform/tests/env_override.hpp"

namespace kiv::platform {
namespace {

TEST(Env, EmptyCountsAsUnsetOnlyWhenAsked) {
  EnvOverride env;
  env.set("KIV_TEST_VALUE", "");
  EXPECT_EQ(get_env("KIV_TEST_VALUE"), "");
  EXPECT_EQ(get_env_nonempty("KIV_TEST_VALUE"), std::nullopt);
  env.set("KIV_TEST_VALUE", "x");
  EXPECT_EQ(get_env_nonempty("KIV_TEST_VALUE"), "x");
  env.set("KIV_TEST_VALUE", std::nullopt);
  EXPECT_EQ(get_env("KIV_TEST_VALUE"), std::nullopt);
}

// The byte 0xff alone is not UTF-8; get_env keeps "a" and "b" and puts a three-byte replacement in
// its place rather than failing.
TEST(Env, NonUtf8ValuesAreConvertedLossily) {
  EnvOverride env;
  env.set("KIV_TEST_VALUE",
          "a\xff"
          "b");
  EXPECT_EQ(get_env("KIV_TEST_VALUE"),
            "a\xEF\xBF\xBD"
            "b");
}

TEST(User, ProfileDirPrefersUserProfileThenHome) {
  struct Case {
    std::optional<std::string> userprofile;
    std::optional<std::string> home;
    std::optional<std::string> want;  // nothing: the account's home directory
  };
  // An empty variable counts as unset in both places: an empty USERPROFILE falls through to HOME,
  // and an empty HOME falls through to the account's home.
  const Case cases[] = {
      {"/p", "/h", "/p"},
      {"", "/h", "/h"},
      {std::nullopt, "/h", "/h"},
      {std::nullopt, "", std::nullopt},
      {std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.userprofile.value_or("<unset>") + " " + c.home.value_or("<unset>"));
    EnvOverride env;
    env.set("USERPROFILE", c.userprofile);
    env.set("HOME", c.home);
    const std::string got = user_profile_dir();
    if (c.want) {
      EXPECT_EQ(got, *c.want);
    } else {
      EXPECT_FALSE(got.empty());
      // The account fallback is accepted when it is absolute or exactly ".".
      EXPECT_TRUE(got.starts_with("/") || got == ".") << got;
    }
  }
}

TEST(User, TempDirFallsBackToTmp) {
  EnvOverride env;
  // A non-empty TMPDIR is used as given; empty or unset both give /tmp.
  env.set("TMPDIR", "/var/tmp/x");
  EXPECT_EQ(temp_dir(), "/var/tmp/x");
  env.set("TMPDIR", "");
  EXPECT_EQ(temp_dir(), "/tmp");
  env.set("TMPDIR", std::nullopt);
  EXPECT_EQ(temp_dir(), "/tmp");
}

}  // namespace
}  // namespace kiv::platform
