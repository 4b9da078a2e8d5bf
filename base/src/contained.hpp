#pragma once
// Keeping an exception inside the task it was thrown in.

#include <exception>
#include <string_view>

namespace kiv::base {

/// Runs `body`. An exception that escapes it, which at the top of a thread would end the
/// whole process, is handed to `on_fault` as its text instead, so that only the task that
/// failed ends. An exception thrown by `on_fault` itself is dropped.
template <class Body, class OnFault>
void run_contained(Body&& body, OnFault&& on_fault) noexcept {
  try {
    body();
  } catch (const std::exception& error) {
    try {
      on_fault(std::string_view(error.what()));
    } catch (...) {
    }
  } catch (...) {
    try {
      on_fault(std::string_view("an exception of unknown type"));
    } catch (...) {
    }
  }
}

}  // namespace kiv::base
