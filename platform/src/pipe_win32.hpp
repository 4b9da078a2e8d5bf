#pragma once
// A one-way pipe whose one end we wait on with overlapped I/O (an anonymous pipe cannot be
// waited on), and whose other end goes to a child or a pseudo console.

#include <expected>

#include "platform/src/os_error.hpp"
#include "platform/src/os_handle.hpp"

namespace kiv::platform {

/// The two connected ends of a new pipe: ours (overlapped) and theirs (synchronous, not
/// inheritable; spawn passes on a copy).
struct PipeEnds {
  OsHandle ours;
  OsHandle theirs;
};

/// A new pipe that only this user may open. `we_read`: they write and we read; else the other
/// way round.
std::expected<PipeEnds, OsError> overlapped_pipe(bool we_read);

}  // namespace kiv::platform
