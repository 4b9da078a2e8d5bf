/*
 * Reads the release server's files into a Release and turns each failure along the way into a
 * user-facing error with a hint. find_release takes one of two paths. With no version, it fetches
 * base + "/latest.json", parses it with read_manifest, checks its version and picks the asset for
 * the site's target. With a version, it builds the build and checksum addresses under
 * base/v<version>/ and fetches only the checksum. Both paths go through fetch_url, which caps the
 * body, requires UTF-8 and maps failures with map_update_http_error.
 */
#include "update/src/release_lookup.hpp"

#include <fmt/format.h>

#include "base/src/ascii.hpp"
#include "base/src/utf8.hpp"
#include "base/src/white_space.hpp"
#include "http/src/address.hpp"
#include "json/src/reader.hpp"
#include "update/src/version.hpp"

namespace kiv::update {

namespace {

constexpr std::string_view kManifestName = "/latest.json";

/// `text` in double quotes, with quotes, backslashes and control characters escaped.
std::string debug_quoted(std::string_view text) {
  constexpr std::string_view kPrefix = "string ";
  // The leading "string " that describe_string writes before the quoted text is cut off by its
  // length.
  return json::describe_string(text).substr(kPrefix.size());
}

/// The code point at `text[i]` (U+FFFD for an ill-formed byte) and its length.
std::pair<char32_t, std::size_t> code_point_at(std::string_view text, std::size_t i) {
  const std::size_t length = base::utf8_sequence_length(text, i);
  // One byte is consumed for an ill-formed sequence, so a scan using this always moves forward.
  if (length == 0) return {U'\uFFFD', 1};
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
  // The lead byte keeps 0x7F >> length of its bits (0x1F for 2 bytes, 0x0F for 3, 0x07 for 4). For
  // C3 A9: 0xC3 & 0x1F = 3, then (3 << 6) | 0x29 = 0xE9.
  char32_t value = length == 1 ? byte(0) : byte(0) & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) value = (value << 6) | (byte(k) & 0x3F);
  return {value, length};
}

}  // namespace

http::Policy download_agent(std::string_view program_version, std::string_view target) {
  // With program version 0.2.0 and target T, the user agent is "kiv/0.2.0 (T)"; the body limit
  // passed is kMaxSmallFile.
  return http::release_policy(fmt::format("kiv/{} ({})", program_version, target), kMaxSmallFile);
}

base::Error map_update_http_error(const http::Failure& failure, const HelpLinks& links) {
  const std::string& url = failure.url;
  switch (failure.kind) {
    case http::FailureKind::kRefused:
      // A 404 on the manifest means nothing is published at that base; the base is recovered by
      // cutting "/latest.json" off the URL, so B + "/latest.json" is shown as B.
      if (failure.status == 404 && url.ends_with(kManifestName)) {
        return {base::ErrorCode::kNotFound,
                fmt::format("no release is published at {} yet",
                            std::string_view(url).substr(0, url.size() - kManifestName.size())),
                "nothing to update to there; check the base URL (--base, KIV_DL), releases are "
                "listed at " +
                    links.releases_page};
      }
      // Any other 404 maps to kNotFound; find_release relies on this code to tell a missing
      // version from other failures.
      if (failure.status == 404) {
        return {base::ErrorCode::kNotFound, fmt::format("{} is not there (404)", url),
                "check the version (kiv update --check) or the base URL (--base, KIV_DL)"};
      }
      // Any other refused status, such as 503, is treated as passing trouble (kUnavailable).
      return {base::ErrorCode::kUnavailable, fmt::format("{} answered {}", url, failure.status),
              "try again in a minute; the release server may be busy"};
    case http::FailureKind::kBadAddress:
      return {
          base::ErrorCode::kInvalidArgument, fmt::format("{} is not an https address", url),
          "releases come over https (plain http only from this machine): check --base or KIV_DL"};
    // Covers every other failure kind, including the kCannotReach that fetch_url builds for a body
    // that is not UTF-8.
    default:
      return {base::ErrorCode::kUnavailable,
              fmt::format("could not reach {}: {}", url, failure.detail),
              "check the network or a proxy; another mirror: --base <URL> or KIV_DL"};
  }
}

base::Error no_build_error(std::string_view version, std::string_view target,
                           const HelpLinks& links) {
  return {base::ErrorCode::kNotFound,
          fmt::format("release {} has no build for {}", version, target),
          fmt::format("see the builds at {} or build from source: {}", links.releases_page,
                      links.source)};
}

std::optional<std::string_view> package_manager_of(std::string_view path) {
  struct Tree {
    std::string_view prefix;
    std::string_view manager;
  };
  static constexpr Tree kTrees[] = {
      {"/opt/homebrew/", "Homebrew"},
      {"/usr/local/Cellar/", "Homebrew"},
      {"/home/linuxbrew/.linuxbrew/", "Homebrew"},
      {"/nix/store/", "Nix"},
  };
  for (const auto& tree : kTrees) {
    // A plain, case-sensitive prefix match against the path as given; the first tree that matches
    // names the manager.
    if (path.starts_with(tree.prefix)) return tree.manager;
  }
  return std::nullopt;
}

std::expected<std::string, base::Error> fetch_url(const ReleaseSite& site, const std::string& url) {
  http::Policy policy = site.policy;
  // The copied policy gets the small-file cap whatever the site's policy says; the site itself is
  // left untouched.
  policy.body_cap = kMaxSmallFile;
  auto answer = http::Client(policy).fetch({.url = url});
  if (!answer) return std::unexpected(map_update_http_error(answer.error(), site.links));
  if (!base::is_valid_utf8(answer->body)) {
    // The failure names the URL the answer reports, and it is shown as an unreachable address.
    return std::unexpected(map_update_http_error({.kind = http::FailureKind::kCannotReach,
                                                  .url = answer->url,
                                                  .detail = "the body is not UTF-8 text"},
                                                 site.links));
  }
  return std::move(answer->body);
}

std::optional<std::string> read_checksum_file(std::string_view text) {
  // The first token ends at the first white-space code point, including non-ASCII ones, so
  // "<digest>  kiv" yields the digest. The token must be exactly 64 hex digits; upper-case digits
  // are lowered.
  text = base::trim_white_space(text);
  std::size_t end = 0;
  while (end < text.size()) {
    const auto [code_point, length] = code_point_at(text, end);
    if (base::is_white_space(code_point)) break;
    end += length;
  }
  std::string digest(text.substr(0, end));
  // The length is counted in bytes; a token with multi-byte characters also fails the hex test
  // below.
  if (digest.size() != 64) return std::nullopt;
  for (char& c : digest) {
    c = base::to_lower_ascii(c);
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
  }
  return digest;
}

std::expected<Release, base::Error> find_release(const ReleaseSite& site,
                                                 std::optional<std::string_view> version) {
  const std::string manifest_hint = "the base URL may be wrong: --base <URL> or KIV_DL";
  if (!version) {
    const std::string url = site.base + std::string(kManifestName);
    auto text = fetch_url(site, url);
    if (!text) return std::unexpected(text.error());
    auto manifest = read_manifest(*text);
    if (!manifest) {
      return std::unexpected(
          base::Error{base::ErrorCode::kInternal,
                      fmt::format("{} is not a release manifest: {}", http::redact_url(url),
                                  manifest.error().text()),
                      manifest_hint});
    }
    // A manifest whose version cannot be parsed is rejected here, with its text quoted and
    // escaped.
    if (!parse_version(manifest->version)) {
      return std::unexpected(base::Error{base::ErrorCode::kInternal,
                                         fmt::format("{} names version {}", http::redact_url(url),
                                                     debug_quoted(manifest->version)),
                                         manifest_hint});
    }
    // A manifest without an entry for this target still yields a Release; update_program reports
    // the missing build only if it would install.
    Release release{.version = std::string(strip_v(manifest->version))};
    if (auto found = manifest->assets.find(site.target); found != manifest->assets.end()) {
      release.asset = found->second;
    }
    return release;
  }

  const std::string v(strip_v(*version));
  // With base B, version 0.2.0 and a target T containing "windows", the build is
  // B/v0.2.0/kiv-T.exe and the checksum is B/v0.2.0/kiv-T.sha256, with no ".exe" in it.
  const std::string build =
      fmt::format("{}/v{}/kiv-{}{}", site.base, v, site.target,
                  site.target.find("windows") != std::string::npos ? ".exe" : "");
  const std::string checksum = fmt::format("{}/v{}/kiv-{}.sha256", site.base, v, site.target);
  auto text = fetch_url(site, checksum);
  if (!text) {
    // Only a 404 means the version has no build; its hint is replaced, and every other failure is
    // passed on as it came.
    if (text.error().code != base::ErrorCode::kNotFound) return std::unexpected(text.error());
    base::Error missing = no_build_error(v, site.target, site.links);
    missing.hint = "check the version, or see the releases at " + site.links.releases_page;
    return std::unexpected(missing);
  }
  auto digest = read_checksum_file(*text);
  if (!digest) {
    return std::unexpected(base::Error{
        base::ErrorCode::kInternal, fmt::format("{} holds no sha256", http::redact_url(checksum)),
        "report it at " + site.links.source});
  }
  // This path reads no manifest, so the size is unknown and the download display gets nothing.
  return Release{.version = v,
                 .asset = Asset{.url = build, .sha256 = *digest, .size = std::nullopt}};
}

}  // namespace kiv::update
