#pragma once
// Small helpers shared by the terminal host's tests: deadlines and event collection.

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/tests/eventually.hpp"
#include "pty/src/term_events.hpp"

namespace kiv::pty::testing {

using namespace std::chrono_literals;

using platform::eventually;

/// Every event of `events` up to the end of the queue (a failure when it does not end).
inline std::vector<TermEvent> drain(EventReceiver& events,
                                    std::chrono::milliseconds limit = 5000ms) {
  std::vector<TermEvent> out;
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    auto event = events.recv_until(deadline);
    if (event) {
      out.push_back(std::move(*event));
      continue;
    }
    if (event.error() != base::RecvError::kClosed) ADD_FAILURE() << "the event queue did not end";
    return out;
  }
}

/// The output bytes of `events`, checking that each piece starts where the last one ended.
inline std::string joined_output(const std::vector<TermEvent>& events, std::uint64_t from) {
  std::string out;
  std::uint64_t next = from;
  for (const auto& event : events) {
    const auto* piece = std::get_if<proto::TermOutput>(&event);
    if (!piece) continue;
    EXPECT_EQ(piece->offset, next) << "a gap or a repeat in the output";
    next = piece->offset + piece->data.size();
    out += piece->data;
  }
  return out;
}

}  // namespace kiv::pty::testing
