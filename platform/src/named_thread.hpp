#pragma once
// Detached threads with a name the system shows (in ps, top and debuggers).

#include <cstddef>
#include <expected>
#include <functional>
#include <string>

namespace kiv::platform {

/// The longest thread name the system keeps, in bytes.
inline constexpr std::size_t kThreadNameBytes = 15;

/// Starts `body` on a detached thread named `name` (cut to kThreadNameBytes; a naming
/// failure is ignored). Fails with the system's text when no thread can be started.
std::expected<void, std::string> start_named_thread(std::string name, std::function<void()> body);

/// Names the calling thread `name` (cut to kThreadNameBytes); a failure is ignored.
void set_current_thread_name(const std::string& name);

/// The calling thread's name, as the system reports it.
std::string current_thread_name();

}  // namespace kiv::platform
