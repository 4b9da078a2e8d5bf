#pragma once
// Built-in settings of this build: release target and the service's addresses.

#include <string_view>

#include "platform/src/build_platform.hpp"

namespace kiv::cli {

/// The release target of this build; update looks for builds of exactly this target.
inline const std::string_view kReleaseTarget = platform::build_platform().release_target;

inline constexpr std::string_view kGatewayUrl = "https://gateway.tarnwick.example";
inline constexpr std::string_view kReleaseBaseUrl = "https://dl.tarnwick.example/cli";
inline constexpr std::string_view kReleasesPageUrl = "https://tarnwick.example/releases";
inline constexpr std::string_view kSourceUrl = "https://tarnwick.example/source";
inline constexpr std::string_view kInstallScriptUrl = "https://tarnwick.example/install.sh";
inline constexpr std::string_view kDocsUrl = "https://tarnwick.example/docs";
inline constexpr std::string_view kIssuesUrl = "https://tarnwick.example/issues";

}  // namespace kiv::cli
