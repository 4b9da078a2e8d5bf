#pragma once
// The checks a ProcessSpec must pass before anything is started.

#include <expected>

#include "proto/src/messages.hpp"
#include "supervisor/src/supervisor_error.hpp"

namespace kiv::supervisor {

/// Checks the name, argv, secret names and sandbox flag of `spec`, in that order; the
/// first rule broken decides the error. A name that passes is usable as a file name.
std::expected<void, base::Error> validate_spec(const proto::ProcessSpec& spec);

}  // namespace kiv::supervisor
