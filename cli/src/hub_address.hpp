#pragma once
// Which hub addresses `kiv node pair` accepts.

#include <string_view>

namespace kiv::cli {

/// True for an address that the hub link accepts (relay::check_hub_address: "wss://...", or a
/// plain "ws://" to this machine only) with "/hub/" in it and "/connect" at its end.
bool is_hub_url(std::string_view text);

}  // namespace kiv::cli
