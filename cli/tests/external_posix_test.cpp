// External `kiv-<name>` programs, reserved names and "did you mean".
#include <gtest/gtest.h>

#include <filesystem>

#include "cli/src/external.hpp"
#include "cli/src/suggest.hpp"
#include "cli/tests/kiv_process.hpp"

namespace kiv::cli {
namespace {

constexpr std::string_view kBuiltins[] = {"login",   "whoami", "dashboard", "logout",
                                          "onboard", "daemon", "term",      "node",
                                          "scan",    "update", "version",   "completions"};

TEST(Suggest, EditDistanceCountsCharacters) {
  struct Case {
    std::string_view from, to;
    std::size_t distance;
  };
  const Case cases[] = {
      {"", "", 0},         {"abc", "", 3},           {"", "abc", 3}, {"updat", "update", 1},
      {"sacn", "scan", 2}, {"kitten", "sitting", 3}, {"é", "e", 1},  {"ééé", "", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " -> " + std::string(c.to));
    EXPECT_EQ(edit_distance(c.from, c.to), c.distance);
  }
}

TEST(Suggest, NearestBuiltinName) {
  struct Case {
    std::string_view unknown;
    std::optional<std::string_view> suggestion;
  };
  const Case cases[] = {
      {"updat", "update"},  {"logn", "login"},
      {"sxxn", "scan"},  // distance 2 from scan and from term: the smaller by bytes wins
      {"tezm", "term"},     {"xyzzy", std::nullopt},
      {"t", std::nullopt},   // distance must be below the unknown name's length
      {"no", std::nullopt},  // distance 2 to node is not below its length 2
      {"nod", "node"},      {"versoin", "version"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.unknown);
    EXPECT_EQ(suggest_command(c.unknown, kBuiltins), c.suggestion);
  }
}

TEST(External, NameRule) {
  struct Case {
    std::string_view name;
    bool ok;
  };
  const Case cases[] = {
      {"frob", true},
      {"0day", true},
      {"a-b-", true},
      {"-ab", false},
      {"Frob", false},
      {"fr.ob", false},
      {"", false},
      {"fr_ob", false},
      {std::string_view("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"), true},
      {std::string_view("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"),
       false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_external_name(c.name), c.ok);
  }
}

/// A sandbox with a bin directory of kiv-<name> scripts first on PATH.
class ExternalPrograms : public ::testing::Test {
 protected:
  void SetUp() override {
    bin = box.dir / "bin";
    std::filesystem::create_directories(bin);
    script("kiv-seven", "exit 7");
    script("kiv-args", "printf '%s|' \"$@\"; echo");
    script("kiv-killed", "kill -9 $$");
    script("kiv-blocks", "echo blocks ran");
    script("kiv-noexec", "exit 0",
           std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    box.path = bin + ":/usr/bin:/bin";
  }

  void script(const std::string& name, const std::string& body,
              std::filesystem::perms perms = std::filesystem::perms::owner_all) {
    const std::string path = bin + "/" + name;
    ASSERT_TRUE(platform::write_file_atomic(path, "#!/bin/sh\n" + body + "\n"));
    std::filesystem::permissions(path, perms);
  }

  KivSandbox box;
  std::string bin;
};

TEST_F(ExternalPrograms, StatusPassesThrough) {
  EXPECT_EQ(box.kiv({"seven"}).status, 7);
  EXPECT_EQ(box.kiv({"--json", "seven"}).status, 7);
  // A program ended by a signal has no exit code of its own.
  EXPECT_EQ(box.kiv({"killed"}).status, 1);
}

TEST_F(ExternalPrograms, ArgumentsGoThroughUnread) {
  const ProcessRun run = box.kiv({"args", "--json", "-x", "--", "two words"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "--json|-x|--|two words|\n");
}

TEST_F(ExternalPrograms, ReservedNameRunsItsProgramWhenThereIsOne) {
  EXPECT_EQ(box.kiv({"blocks", "shelf"}).out, "blocks ran\n");
  box.path = "/usr/bin:/bin";
  const ProcessRun without = box.kiv({"blocks", "shelf"});
  EXPECT_EQ(without.status, 1);
  EXPECT_NE(without.err.find("is not in this build yet"), std::string::npos) << without.err;
  EXPECT_NE(without.err.find("it runs `kiv-blocks` from PATH"), std::string::npos) << without.err;
}

TEST_F(ExternalPrograms, AFileWeMayNotRunIsReported) {
  const ProcessRun run = box.kiv({"noexec"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "error: cannot run kiv-noexec: Permission denied\n");
  const ProcessRun json = box.kiv({"--json", "noexec"});
  EXPECT_EQ(json.status, 1);
  EXPECT_EQ(json.out,
            "{\n  \"error\": {\n    \"code\": \"internal\",\n    \"hint\": null,\n"
            "    \"message\": \"cannot run kiv-noexec: Permission denied\",\n"
            "    \"module\": \"harness/cli\"\n  }\n}\n");
}

TEST_F(ExternalPrograms, RelativePathEntriesAreNotSearched) {
  box.path = "bin:/usr/bin:/bin";
  box.cwd = box.dir.path;
  const ProcessRun run = box.kiv({"seven"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "error: unknown command `seven`\n  hint: see kiv --help\n");
}

TEST_F(ExternalPrograms, BadNamesAreNeverRun) {
  script("kiv-Seven", "exit 7");
  const ProcessRun run = box.kiv({"Seven"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "error: unknown command `Seven`\n  hint: see kiv --help\n");
}

}  // namespace
}  // namespace kiv::cli
