/*
 * Formats a reader error as its message followed by its position.
 */
#include "json/src/error.hpp"

#include <fmt/format.h>

namespace kiv::json {

std::string Error::text() const {
  return fmt::format("{} at line {} column {}", message, line, column);
}

}  // namespace kiv::json
