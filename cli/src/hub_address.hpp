#pragma once
// Which hub addresses `kiv node pair` accepts.

#include <string_view>

namespace kiv::cli {

/// True for "wss://..." or a plain "ws://" to this machine only (localhost, 127.0.0.0/8, [::1],
/// the whole host compared), with "/hub/" in it and "/connect" at its end. A plain address
/// with credentials in it is refused.
bool is_hub_url(std::string_view text);

}  // namespace kiv::cli
