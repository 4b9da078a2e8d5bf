/*
 * Tests release lookup: the strict reading of a release manifest, finding the latest release or a
 * chosen version on a FakeReleases server, the error code and wording of each failure, and telling
 * package managers apart by install path. Latest-release tests serve latest.json and check the
 * version and the build found for the site's target. Chosen-version tests serve only a checksum
 * file, and the asset URL is built beside it with no size. Each case makes a fresh FakeReleases,
 * so routes and recorded requests never carry over between cases.
 */
#include <gtest/gtest.h>

#include "update/src/release_lookup.hpp"
#include "update/tests/release_fixture.hpp"

namespace kiv::update {
namespace {

// A digest of 64 hex characters, the length of a sha256 written in hex.
const std::string kDigest(64, 'a');

TEST(Manifest, ReadsVersionAndAssetsStrictly) {
  // Unknown fields at any depth (extra, note) are skipped rather than refused, and a null size
  // reads as no size.
  auto manifest = read_manifest(R"({"version":"v0.2.0","extra":[1,{"x":null}],"assets":{
      "x86_64-unknown-linux-gnu":{"url":"https://dl/x","sha256":"AB","size":12,"note":true},
      "other":{"url":"u","sha256":"s","size":null}}})");
  ASSERT_TRUE(manifest) << manifest.error().text();
  EXPECT_EQ(manifest->version, "v0.2.0");
  ASSERT_EQ(manifest->assets.size(), 2u);
  // The sha256 is kept as written, so the upper-case AB comes back unchanged.
  EXPECT_EQ(manifest->assets.at("x86_64-unknown-linux-gnu"), (Asset{"https://dl/x", "AB", 12}));
  EXPECT_EQ(manifest->assets.at("other").size, std::nullopt);

  struct Case {
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {R"({"assets":{}})", "missing field `version` at line 1 column 13"},
      {R"({"version":"1.0.0"})", "missing field `assets` at line 1 column 19"},
      {R"({"version":"1.0.0","version":"1.0.1","assets":{}})",
       "duplicate field `version` at line 1 column 29"},
      {R"({"version":1,"assets":{}})",
       "invalid type: integer `1`, expected a string at line 1 column 12"},
      {R"({"version":"1.0.0","assets":[]})",
       "invalid type: sequence, expected a map at line 1 column 29"},
      {R"({"version":"1.0.0","assets":{"t":{"url":"u"}}})",
       "missing field `sha256` at line 1 column 44"},
      {R"({"version":"1.0.0","assets":{"t":{"url":"u","sha256":"s","size":-1}}})",
       "invalid value: integer `-1`, expected u64 at line 1 column 66"},
      {R"({"version":"1.0.0","assets":{"t":{"url":"u","sha256":"s","size":1.5}}})",
       "invalid type: floating point `1.5`, expected u64 at line 1 column 67"},
      {R"({"version":"1.0.0","assets":{"t":{"url":"u","sha256":"s"},"t":{"url":"u","sha256":"s"}}})",
       "duplicate field string \"t\" at line 1 column 62"},
      {R"(["version"])", "invalid type: sequence, expected struct Manifest at line 1 column 1"},
      {R"({"version":"1.0.0","assets":{}} x)", "trailing characters at line 1 column 33"},
      {"<html>", "expected value at line 1 column 1"},
      {"", "EOF while parsing a value at line 1 column 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto read = read_manifest(c.text);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().text(), c.error);
  }
  // Nesting deep enough to overflow a recursive reader is refused, not followed.
  const std::string deep = R"({"version":"1.0.0","assets":{},"x":)" + std::string(100000, '[');
  // The brackets sit under the unknown field x, so even a value that would only be skipped is
  // refused at this depth.
  EXPECT_FALSE(read_manifest(deep));
}

TEST(ReleaseLookup, FindsTheLatestReleaseAndItsBuild) {
  FakeReleases releases;
  // fmt doubles braces to write literal JSON braces. The manifest's version carries a leading v,
  // which the result drops (v0.2.0 becomes 0.2.0).
  releases.serve("/latest.json", fmt::format(R"({{"version":"v0.2.0","assets":{{"{}":
      {{"url":"https://dl.example/kiv","sha256":"{}","size":7}}}}}})",
                                             kTarget, kDigest));
  auto release = find_release(releases.site(), std::nullopt);
  ASSERT_TRUE(release) << release.error().message;
  EXPECT_EQ(release->version, "0.2.0");
  EXPECT_EQ(release->asset, (Asset{"https://dl.example/kiv", kDigest, 7}));
  // The first recorded request carries the agent built by download_agent("0.1.0", kTarget) in
  // site(): the name and version, then the target in parentheses.
  EXPECT_EQ(releases.server.seen().at(0).headers.find("user-agent")->second,
            "kiv/0.1.0 (x86_64-unknown-linux-gnu)");

  FakeReleases other;
  other.serve("/latest.json",
              R"({"version":"0.2.0","assets":{"aarch64-apple-darwin":{"url":"u","sha256":"s"}}})");
  // A manifest with no build for the site's target is still a release, with an empty asset rather
  // than an error.
  auto without = find_release(other.site(), std::nullopt);
  ASSERT_TRUE(without) << without.error().message;
  EXPECT_EQ(without->asset, std::nullopt);
}

TEST(ReleaseLookup, WordsEveryFailureOfTheManifest) {
  struct Case {
    std::string body;
    int status;
    base::ErrorCode code;
    std::string message;  // "{base}" stands for the base URL
  };
  // A 404 gives kNotFound with a not-yet-published wording. Another status gives kUnavailable
  // naming that status. A body the reader rejects gives kInternal with the reader's message. A
  // version that does not parse gives kInternal and is quoted with its escapes. A body over
  // kMaxSmallFile, or one holding the non-UTF-8 byte 0xff, is reported as kUnavailable, like a
  // failure to reach the server.
  const Case cases[] = {
      {"", 404, base::ErrorCode::kNotFound, "no release is published at {base} yet"},
      {"busy", 503, base::ErrorCode::kUnavailable, "{base}/latest.json answered 503"},
      {"<html>", 200, base::ErrorCode::kInternal,
       "{base}/latest.json is not a release manifest: expected value at line 1 column 1"},
      {R"({"version":"ba\"na\nna","assets":{}})", 200, base::ErrorCode::kInternal,
       R"({base}/latest.json names version "ba\"na\nna")"},
      {std::string(kMaxSmallFile + 1, ' '), 200, base::ErrorCode::kUnavailable,
       "could not reach {base}/latest.json: "},
      {"{\"version\":\"\xff\"}", 200, base::ErrorCode::kUnavailable,
       "could not reach {base}/latest.json: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    FakeReleases releases;
    releases.serve("/latest.json", c.body, c.status);
    auto release = find_release(releases.site(), std::nullopt);
    ASSERT_FALSE(release);
    std::string expected = c.message;
    // Each template holds exactly one {base}, so replacing the first is enough.
    expected.replace(expected.find("{base}"), 6, releases.base());
    EXPECT_EQ(release.error().code, c.code);
    // Only a prefix is checked, because the text after could not reach depends on the transport
    // failure.
    EXPECT_TRUE(release.error().message.starts_with(expected)) << release.error().message;
  }
}

TEST(ReleaseLookup, AChosenVersionIsReadFromItsChecksumFile) {
  struct Case {
    std::string body;  // empty: the checksum file is not there
    std::string digest;
    std::string error;
  };
  const std::string upper(64, 'C');
  // Upper-case hex is accepted and lowered, so 64 C become 64 c. The digest is the first word,
  // with Unicode spaces such as U+3000 and U+00A0 counted as whitespace. A word of 63 characters,
  // or one ending in the non-hex g, holds no sha256.
  const Case cases[] = {
      {upper + "  kiv-x86_64-unknown-linux-gnu\n", std::string(64, 'c'), ""},
      {"\u3000" + kDigest + "\u00a0trailing words", kDigest, ""},
      {"", "", "release 0.3.0 has no build for x86_64-unknown-linux-gnu"},
      {std::string(63, 'a') + "  kiv", "",
       "{base}/v0.3.0/kiv-x86_64-unknown-linux-gnu.sha256 holds no sha256"},
      {std::string(63, 'a') + "g", "",
       "{base}/v0.3.0/kiv-x86_64-unknown-linux-gnu.sha256 holds no sha256"},
      {" \n\t", "", "{base}/v0.3.0/kiv-x86_64-unknown-linux-gnu.sha256 holds no sha256"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body.substr(0, 20));
    FakeReleases releases;
    // With an empty body no route is set, so the checksum request finds nothing. That is reported
    // as kNotFound with a hint pointing at releases_page.
    if (!c.body.empty())
      releases.serve("/v0.3.0/kiv-x86_64-unknown-linux-gnu.sha256", c.body, 200, "text/plain");
    // The version is given with a v, but the result strips it. The build URL is the checksum URL
    // without .sha256, and its size is left unknown.
    auto release = find_release(releases.site(), "v0.3.0");
    if (c.error.empty()) {
      ASSERT_TRUE(release) << release.error().message;
      EXPECT_EQ(release->version, "0.3.0");
      EXPECT_EQ(release->asset, (Asset{releases.base() + "/v0.3.0/kiv-x86_64-unknown-linux-gnu",
                                       c.digest, std::nullopt}));
    } else {
      ASSERT_FALSE(release);
      std::string expected = c.error;
      if (auto at = expected.find("{base}"); at != std::string::npos)
        expected.replace(at, 6, releases.base());
      EXPECT_EQ(release.error().message, expected);
      if (c.body.empty()) {
        EXPECT_EQ(release.error().code, base::ErrorCode::kNotFound);
        EXPECT_EQ(release.error().hint,
                  "check the version, or see the releases at https://releases.example");
      }
    }
  }
}

TEST(ReleaseLookup, AWindowsBuildIsAnExeFileBesideItsChecksum) {
  struct Case {
    std::string target;
    std::string build_suffix;
  };
  // In these cases only the Windows targets get .exe, and only on the build URL: the checksum file
  // is served without it.
  const Case cases[] = {
      {"x86_64-unknown-linux-gnu", ""},
      {"x86_64-pc-windows-msvc", ".exe"},
      {"aarch64-pc-windows-msvc", ".exe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    FakeReleases releases;
    releases.serve("/v0.3.0/kiv-" + c.target + ".sha256", kDigest, 200, "text/plain");
    ReleaseSite site = releases.site();
    site.target = c.target;
    // The version is given here without a v, yet the paths still use v0.3.0.
    auto release = find_release(site, "0.3.0");
    ASSERT_TRUE(release) << release.error().message;
    ASSERT_TRUE(release->asset);
    EXPECT_EQ(release->asset->url, releases.base() + "/v0.3.0/kiv-" + c.target + c.build_suffix);
  }
}

TEST(ReleaseLookup, PackageManagersByPathPrefix) {
  struct Case {
    const char* path;
    std::optional<std::string_view> manager;
  };
  // Matching is case-sensitive and by whole directory: /opt/homebrewx is not /opt/homebrew, and
  // /NIX is not /nix.
  const Case cases[] = {
      {"/opt/homebrew/bin/kiv", "Homebrew"},
      {"/usr/local/Cellar/kiv/0.1.0/bin/kiv", "Homebrew"},
      {"/home/linuxbrew/.linuxbrew/bin/kiv", "Homebrew"},
      {"/nix/store/abc-kiv/bin/kiv", "Nix"},
      {"/opt/homebrewx/bin/kiv", std::nullopt},
      {"/home/me/.local/bin/kiv", std::nullopt},
      {"/NIX/store/kiv", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(package_manager_of(c.path), c.manager);
  }
}

}  // namespace
}  // namespace kiv::update
