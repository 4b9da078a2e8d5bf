/*
 * Checks how a daemon token is minted, written through a temporary sibling file and read back
 * trimmed, plus the error kind and reason text each refused read reports. Each test works in its
 * own ScratchDir, so files from one test never meet another's.
 */
#include "ipc/src/token.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "platform/src/files.hpp"
#include "platform/tests/os_helpers.hpp"
#include "platform/tests/scratch_dir.hpp"

namespace kiv::ipc {
namespace {

namespace fs = std::filesystem;

TEST(MintDaemonToken, PrefixAndFortyThreeUrlSafeCharacters) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    const std::string token = mint_daemon_token();
    // A token is the five-character prefix "kivd_" plus 43 characters, 48 in all.
    ASSERT_EQ(token.size(), 48u);
    EXPECT_TRUE(token.starts_with("kivd_"));
    // The search starts at index 5, past the prefix, so only the random part must be URL-safe
    // characters.
    EXPECT_EQ(token.find_first_not_of(
                  "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_", 5),
              std::string::npos)
        << token;
    seen.insert(token);
  }
  // Fifty distinct tokens in the set means no token repeated within this sample.
  EXPECT_EQ(seen.size(), 50u);
}

TEST(TokenFile, WritesPrivatelyThroughTheTmpSibling) {
  platform::ScratchDir dir;
  const auto path = dir / "daemon.token";
  // A stale ".tmp" sibling and an old token both exist before the write; the write must overwrite
  // the token and leave no ".tmp" behind.
  std::ofstream(dir / "daemon.token.tmp") << "leftover of a crash";
  std::ofstream(path) << "old";
  ASSERT_TRUE(write_token_file(path, "kivd_new"));
  EXPECT_EQ(platform::read_file(path).value(), "kivd_new");
  EXPECT_FALSE(fs::exists(dir / "daemon.token.tmp"));
  EXPECT_NE(platform::is_owner_only(path), false);
}

TEST(TokenFile, ReadTrimsUnicodeWhiteSpace) {
  struct Case {
    const char* content;
    const char* want;
  };
  // Leading and trailing white space is trimmed, non-ASCII spaces included, while a space inside
  // the token is kept; an empty file reads as an empty token, not an error.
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
    // std::ios::trunc empties the file first, so each case reads only its own content.
    std::ofstream(dir / "daemon.token", std::ios::trunc) << c.content;
    EXPECT_EQ(read_token_file(dir / "daemon.token").value(), c.want);
  }
}

TEST(TokenFile, ReadFailures) {
  platform::ScratchDir dir;
  // Nothing was written yet, so the first read reports kNotFound with the platform's not-found
  // text.
  auto missing = read_token_file(dir / "daemon.token");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, platform::OsErrorKind::kNotFound);
  EXPECT_EQ(missing.error().reason(), platform::not_found_text());

  // Bytes that cannot be UTF-8 after a valid prefix make the read fail as kNotText.
  std::ofstream(dir / "daemon.token") << "kivd_\xff\xfe";
  auto garbled = read_token_file(dir / "daemon.token");
  ASSERT_FALSE(garbled);
  EXPECT_EQ(garbled.error().kind, platform::OsErrorKind::kNotText);
  EXPECT_EQ(garbled.error().reason(), "the file is not UTF-8 text");

  // A token is 48 characters: a file of kilobytes was not written by a daemon, and is not read.
  std::ofstream(dir / "daemon.token", std::ios::trunc) << "kivd_" << std::string(5000, 'a');
  auto huge = read_token_file(dir / "daemon.token");
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error().kind, platform::OsErrorKind::kTooLarge);
  EXPECT_EQ(huge.error().reason(), "file too large");
}

}  // namespace
}  // namespace kiv::ipc
