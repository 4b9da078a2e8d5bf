/*
 * Adds two path checks to the relay's own address check, so an address the relay accepts is still
 * refused without "/hub/" in it and "/connect" at its end.
 */
#include "cli/src/hub_address.hpp"

#include "relay/src/hub_address.hpp"

namespace kiv::cli {

bool is_hub_url(std::string_view text) {
  return relay::check_hub_address(text).has_value() &&
         text.find("/hub/") != std::string_view::npos && text.ends_with("/connect");
}

}  // namespace kiv::cli
