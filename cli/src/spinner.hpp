#pragma once
// The console's spinner for the command line's waits.

#include <memory>
#include <string_view>

#include "console/src/spinner.hpp"

namespace kiv::cli {

/// console::start_spinner, or none in JSON mode (`json`): only the document is printed then.
std::unique_ptr<console::Spinner> start_spinner(bool json, std::string_view message);

}  // namespace kiv::cli
