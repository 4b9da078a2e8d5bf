#pragma once
// The POSIX side of UserId.

#include <cstdint>

#include "platform/src/user.hpp"

namespace kiv::platform {

/// The UserId of the numeric user id `uid`.
UserId user_of_uid(std::uint32_t uid);

}  // namespace kiv::platform
