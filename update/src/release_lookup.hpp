#pragma once
// Release lookup: the release server's manifest and checksum files, read into a Release, and
// the user-facing errors of every failure on the way.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/src/error.hpp"
#include "http/src/client.hpp"
#include "update/src/help_links.hpp"
#include "update/src/manifest.hpp"

namespace kiv::update {

/// Where release traffic goes and how: the server's base URL, the build's release target, the
/// client policy, and the addresses named in hints.
struct ReleaseSite {
  std::string base{};  // without a trailing "/"
  std::string target{};
  http::Policy policy{};
  HelpLinks links{};
};

/// The policy of release traffic: user agent "kiv/{version} ({target})", 15 s to connect, 30 s
/// to the answer's head, at most 5 redirects, error statuses as failures.
http::Policy download_agent(std::string_view program_version, std::string_view target);

/// The release the lookup found.
struct Release {
  std::string version{};         // without leading "v"
  std::optional<Asset> asset{};  // nothing when the release has no build for the target
};

/// Manifest and checksum bodies are read whole up to this many bytes.
inline constexpr std::uint64_t kMaxSmallFile = 1024 * 1024;

/// The body at `url` as UTF-8 text (at most kMaxSmallFile bytes).
std::expected<std::string, base::Error> fetch_url(const ReleaseSite& site, const std::string& url);

/// The latest release (no `version`), or the one named by `version` (its checksum file read,
/// the build not requested). `version` must already be trimmed and checked.
std::expected<Release, base::Error> find_release(const ReleaseSite& site,
                                                 std::optional<std::string_view> version);

/// The user-facing error of a failed exchange with the release server.
base::Error map_update_http_error(const http::Failure& failure, const HelpLinks& links);

/// "release {} has no build for {}".
base::Error no_build_error(std::string_view version, std::string_view target,
                           const HelpLinks& links);

/// "Homebrew" or "Nix" when the program at `path` lies in such a package manager's tree.
std::optional<std::string_view> package_manager_of(std::string_view path);

/// The first token of a checksum file as a lower-case 64-digit digest; nothing when the
/// file holds none.
std::optional<std::string> read_checksum_file(std::string_view text);

}  // namespace kiv::update
