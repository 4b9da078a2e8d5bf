#pragma once
// Signal numbers to and from the names ExitStatus carries.

#include <optional>
#include <string>
#include <string_view>

namespace kiv::platform {

/// The name of signal `number`: "SIGKILL", "SIGRTMIN+2", or "SIG200" for one without a name.
std::string signal_name_of(int number);

/// The number of the signal called `name`, as made by signal_name_of.
std::optional<int> signal_number_of(std::string_view name);

}  // namespace kiv::platform
