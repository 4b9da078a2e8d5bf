#pragma once
// Release versions: reading a version text and ordering two versions, semantic-versioning style.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::update {

/// A release version. Build metadata (after "+") is not kept: it never changes the order.
struct ReleaseVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  /// Pre-release identifiers in order ("beta", "1"); empty for a release.
  std::vector<std::string> pre;
  bool operator==(const ReleaseVersion&) const = default;
};

/// Reads "1.2.3", "v1.2.3-beta.1+build" and the like (white space around it is ignored, one
/// lower-case "v" is dropped); nothing when the text is not a version.
std::optional<ReleaseVersion> parse_version(std::string_view text);

/// The precedence of `a` against `b`: core numbers, then a release above its pre-releases,
/// then the identifiers (numeric ones numerically and below alphanumeric ones).
std::strong_ordering compare_versions(const ReleaseVersion& a, const ReleaseVersion& b);

/// `text` without all of its leading lower-case "v" characters.
std::string_view strip_v(std::string_view text);

/// True when the build metadata of `text` (after its first "+") holds only ASCII letters,
/// digits, "." and "-", so that the text can be put into an address as it stands.
bool has_plain_build_metadata(std::string_view text);

}  // namespace kiv::update
