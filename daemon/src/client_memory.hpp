#pragma once
// The daemon's budget for what it holds for its clients: its allowances and its refusal.

#include <cstddef>
#include <string>

#include "base/src/byte_budget.hpp"

namespace kiv::daemon {

// The daemon holds one base::ByteBudget for all of its clients together (its size is
// DaemonLimits::client_bytes): the frames encoded and not yet written and the buffers kept
// to encode the next ones into, counted by each connection's Outgoing, and the output a
// terminal keeps beyond its buffer for attachments that lag, counted by the terminal host.
// Each connection may hold a small allowance whatever the budget says, so that an error
// answer can always be sent, and the small frame that ends a stream always goes; the bytes
// held therefore stay under the budget plus one allowance per connection and those frames.

/// What a connection may hold whatever the budget says.
inline constexpr std::size_t kConnectionAllowance = 64 * 1024;
/// The room one frame of terminal output takes: 49,152 bytes in base64, the frame around
/// them, in the buffer that holds them.
inline constexpr std::size_t kOutputFrameRoom = 128 * 1024;

/// The answer given instead of one that does not fit in the budget, and to an attach while
/// the budget is spent: "unavailable", saying how much is held.
std::string memory_spent_message(const base::ByteBudget& memory);
inline constexpr const char* kMemorySpentHint =
    "a client that stopped reading its terminal holds it: end that client, then try again";

}  // namespace kiv::daemon
