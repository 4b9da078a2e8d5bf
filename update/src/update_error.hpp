#pragma once
// UpdateError: why a release could not be found, fetched or installed, worded for the user.

#include <optional>
#include <string>

#include "base/src/error_code.hpp"

namespace kiv::update {

/// A failed step of the update: its code, one line for the user and what they can do next.
struct UpdateError {
  base::ErrorCode code{base::ErrorCode::kInternal};
  std::string message{};
  std::optional<std::string> hint{};
  bool operator==(const UpdateError&) const = default;
};

/// Addresses that the update's hints send users to.
struct HelpLinks {
  std::string releases_page{};
  std::string source{};
  std::string install_script{};
};

}  // namespace kiv::update
