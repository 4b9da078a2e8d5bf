#pragma once
// What the test child does differently per system: its tree of processes and the stop
// requests it can ignore.

#include <optional>

#include "platform/src/process_id.hpp"

namespace kiv::test_child {

/// Starts a program that sleeps 1000 s and belongs to this program's tree, so that ending
/// the tree ends it too. Gives its process id, or none.
std::optional<platform::ProcessId> start_grandchild();

/// Ignores from now on the requests to end that the system can deliver to a program.
void ignore_stop_requests();

}  // namespace kiv::test_child
