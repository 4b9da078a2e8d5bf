#pragma once
// HelpLinks: the addresses that the update's hints send users to.

#include <string>

namespace kiv::update {

/// Addresses that the update's hints send users to.
struct HelpLinks {
  std::string releases_page{};
  std::string source{};
  std::string install_script{};
};

}  // namespace kiv::update
