/*
 * Starts the console spinner except in JSON mode, where it returns null.
 */
#include "cli/src/spinner.hpp"

namespace kiv::cli {

std::unique_ptr<console::Spinner> start_spinner(bool json, std::string_view message) {
  return json ? nullptr : console::start_spinner(message);
}

}  // namespace kiv::cli
