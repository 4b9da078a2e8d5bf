/*
 * Returns KIV_VERSION, which the build supplies, as a view.
 */
#include "base/src/version.hpp"

namespace kiv::base {

std::string_view program_version() { return KIV_VERSION; }

}  // namespace kiv::base
