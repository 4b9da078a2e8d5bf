#include "ipc/src/token.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "ipc/src/ids.hpp"
#include "platform/src/files.hpp"
#include "platform/tests/scratch_dir.hpp"

namespace kiv::ipc {
namespace {

namespace fs = std::filesystem;

TEST(MintDaemonToken, PrefixAndFortyThreeUrlSafeCharacters) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    const std::string token = mint_daemon_token();
    ASSERT_EQ(token.size(), 48u);
    EXPECT_TRUE(token.starts_with("kivd_"));
    EXPECT_EQ(token.find_first_not_of(
                  "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_", 5),
              std::string::npos)
        << token;
    seen.insert(token);
  }
  EXPECT_EQ(seen.size(), 50u);
}

TEST(TokenFile, WritesPrivatelyThroughTheTmpSibling) {
  platform::ScratchDir dir;
  const auto path = dir / "daemon.token";
  std::ofstream(dir / "daemon.token.tmp") << "leftover of a crash";
  std::ofstream(path) << "old";
  ASSERT_TRUE(write_token_file(path, "kivd_new"));
  EXPECT_EQ(platform::read_file(path).value(), "kivd_new");
  EXPECT_FALSE(fs::exists(dir / "daemon.token.tmp"));
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

TEST(TokenFile, ReadTrimsUnicodeWhiteSpace) {
  struct Case {
    const char* content;
    const char* want;
  };
  const Case cases[] = {
      {"kivd_abc", "kivd_abc"},
      {"kivd_abc\n", "kivd_abc"},
      {"  kivd_abc \r\n", "kivd_abc"},
      {"\xC2\xA0kivd_abc\xE2\x80\x83", "kivd_abc"},  // NO-BREAK SPACE, EM SPACE
      {"kivd_a b", "kivd_a b"},
      {"", ""},
  };
  platform::ScratchDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    std::ofstream(dir / "daemon.token", std::ios::trunc) << c.content;
    EXPECT_EQ(read_token_file(dir / "daemon.token").value(), c.want);
  }
}

TEST(TokenFile, ReadFailures) {
  platform::ScratchDir dir;
  auto missing = read_token_file(dir / "daemon.token");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, platform::OsErrorKind::kNotFound);
  EXPECT_EQ(missing.error().reason(), "No such file or directory");

  std::ofstream(dir / "daemon.token") << "kivd_\xff\xfe";
  auto garbled = read_token_file(dir / "daemon.token");
  ASSERT_FALSE(garbled);
  EXPECT_EQ(garbled.error().kind, platform::OsErrorKind::kNotText);
  EXPECT_EQ(garbled.error().reason(), "the file is not UTF-8 text");
}

TEST(RandomId, LengthAndAlphabet) {
  EXPECT_EQ(random_id(0), "");
  std::set<char> used;
  for (int i = 0; i < 200; ++i) {
    const std::string id = random_id(12);
    ASSERT_EQ(id.size(), 12u);
    for (char ch : id) {
      ASSERT_NE(kIdAlphabet.find(ch), std::string_view::npos) << id;
      used.insert(ch);
    }
  }
  // 2,400 draws from 32 symbols: every symbol shows up.
  EXPECT_EQ(used.size(), 32u);
}

TEST(ConstantTimeEq, ComparesWholeContents) {
  struct Case {
    std::string a, b;
    bool equal;
  };
  const Case cases[] = {
      {"", "", true},
      {"kivd_abc", "kivd_abc", true},
      {"kivd_abc", "kivd_abd", false},
      {"xivd_abc", "kivd_abc", false},
      {"kivd_ab", "kivd_abc", false},
      {"kivd_abc", "", false},
      {std::string("a\0b", 3), std::string("a\0c", 3), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.a + " vs " + c.b);
    EXPECT_EQ(constant_time_eq(c.a, c.b), c.equal);
  }
}

}  // namespace
}  // namespace kiv::ipc
