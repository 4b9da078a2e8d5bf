#pragma once
// The release manifest latest.json: the newest version and its build for each release target.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "json/src/error.hpp"

namespace kiv::update {

/// One build of a release.
struct Asset {
  std::string url{};                    // absolute address of the build, requested as it stands
  std::string sha256{};                 // hexadecimal digest as the server wrote it
  std::optional<std::uint64_t> size{};  // bytes; nothing when the server does not say
  bool operator==(const Asset&) const = default;
};

/// The manifest: the newest release's version text and its builds by release target.
struct Manifest {
  std::string version;
  std::map<std::string, Asset, std::less<>> assets;
};

/// Reads a manifest strictly: "version" and "assets" are required, a member named twice or a
/// value of the wrong type is refused, other members are ignored.
std::expected<Manifest, json::Error> read_manifest(std::string_view text);

}  // namespace kiv::update
