#pragma once
// Where the command line's tests find the kiv program this build made.

#include <string>

#include "platform/tests/built_program.hpp"

namespace kiv::cli {

/// The full path of this build's kiv program.
inline std::string kiv_program() { return platform::built_program(KIV_PROGRAM_IN_TREE); }

}  // namespace kiv::cli
