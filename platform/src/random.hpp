#pragma once
// Cryptographic random bytes from the operating system.

#include <cstddef>
#include <span>

namespace kiv::platform {

/// Fills `out` from the system's cryptographic random source. It blocks only until the
/// source is seeded at boot, and aborts the process if the source is unusable: nothing
/// that mints tokens may go on without real randomness.
void fill_random(std::span<std::byte> out);

}  // namespace kiv::platform
