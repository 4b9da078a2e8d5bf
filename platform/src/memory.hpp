#pragma once
// Memory measurement of one process by its id.

#include <cstdint>

namespace kiv::platform {

/// Resident memory of process `pid` in bytes (its resident pages times the page size); reads
/// only that one process. 0 when there is no such process or it cannot be read.
std::uint64_t process_resident_bytes(int pid);

}  // namespace kiv::platform
