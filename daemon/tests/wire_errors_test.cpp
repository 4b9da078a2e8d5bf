// The error answers of the terminal host and the supervisor: code word, message, module, hint.

#include "daemon/src/wire_errors.hpp"

#include <gtest/gtest.h>

namespace kiv::daemon {
namespace {

// Each PtyError kind maps to one code word: not_found, invalid_argument for a failed start,
// unavailable for a limit and internal for the rest. Every message gains the "harness/pty: "
// prefix, and only not_found carries a hint.
TEST(PtyErrorToWire, EachKindHasItsCodeAndTheShownTextUnderTheHostsModule) {
  struct Case {
    pty::PtyError error;
    proto::WireError wire;
  };
  const Case kCases[] = {
      {pty::PtyError::not_found("t_abcdefgh"),
       {"not_found", "harness/pty: terminal t_abcdefgh not found", "harness/pty",
        "run `kiv term list`"}},
      {pty::PtyError::start("/x: No such file or directory"),
       {"invalid_argument", "harness/pty: cannot start the terminal: /x: No such file or directory",
        "harness/pty", ""}},
      {pty::PtyError::limit("too many terminals"),
       {"unavailable", "harness/pty: too many terminals", "harness/pty", ""}},
      {pty::PtyError::other("openpty failed"),
       {"internal", "harness/pty: openpty failed", "harness/pty", ""}},
  };
  for (const auto& c : kCases) {
    // The trace labels any failure with the expected message, so the failing case can be
    // identified.
    SCOPED_TRACE(c.wire.message);
    EXPECT_EQ(pty_error_to_wire(c.error), c.wire);
  }
}

// Supervisor errors keep their message without a prefix and carry no hint. kAlreadyExists is
// written as "already_exists".
TEST(SupervisorErrorToWire, KeepsTheCodeAndTheOwnMessageUnderTheSupervisorsModule) {
  const base::Error error{base::ErrorCode::kAlreadyExists, "process svc is already running"};
  EXPECT_EQ(supervisor_error_to_wire(error),
            (proto::WireError{"already_exists", "process svc is already running",
                              "harness/supervisor", ""}));
}

}  // namespace
}  // namespace kiv::daemon
