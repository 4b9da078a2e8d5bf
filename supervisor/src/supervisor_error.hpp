#pragma once
// The supervisor's failures: base::Error values, and the form in which the supervisor shows one.

#include <string>
#include <string_view>

#include "base/src/error.hpp"

namespace kiv::supervisor {

/// The module text of the supervisor's errors on the wire.
inline constexpr std::string_view kSupervisorModule = "harness/supervisor";

/// "[harness/supervisor] {code word}: {message}".
std::string supervisor_error_text(const base::Error& error);

}  // namespace kiv::supervisor
