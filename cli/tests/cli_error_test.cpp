// CliError: codes, exit statuses and the conversion of daemon-client failures.
#include <gtest/gtest.h>

#include "cli/src/cli_error.hpp"

namespace kiv::cli {
namespace {

TEST(CliError, ExitStatusOfEachCode) {
  struct Case {
    std::string_view code;
    int status;
  };
  const Case cases[] = {
      {"invalid_argument", 2}, {"unavailable", 3},   {"unauthenticated", 4},
      {"permission_denied", 4}, {"not_found", 1},    {"failed_precondition", 1},
      {"unimplemented", 1},    {"data_loss", 1},     {"internal", 1},
      {"already_exists", 1},   {"Invalid_Argument", 1}, {"", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(exit_status(c.code), c.status);
  }
}

TEST(CliError, UnknownCodeWordsBecomeInternal) {
  EXPECT_EQ(CliError("bogus", "m").code, "internal");
  EXPECT_EQ(CliError("not_found", "m").code, "not_found");
}

TEST(CliError, SecondHintReplacesTheFirst) {
  const CliError error = CliError("internal", "m").with_hint("one").with_hint("two");
  EXPECT_EQ(error.hint, "two");
  EXPECT_EQ(CliError::from_io_error(platform::os_error(platform::OsErrorKind::kNotFound, "open", "/x")).hint, std::nullopt);
  EXPECT_EQ(CliError::from_io_error(platform::os_error(platform::OsErrorKind::kNotFound, "open", "/x")).code, "internal");
}

TEST(CliError, FromClientError) {
  using ipc::ClientError;
  struct Case {
    std::string_view name;
    ClientError error;
    std::string_view code;
    bool has_hint;
  };
  const Case cases[] = {
      {"not running", ClientError::not_running("/tmp/kiv-0/kiv-daemon"), "unavailable", true},
      {"token unreadable", ClientError::token("/h/daemon.token", "Permission denied"),
       "unauthenticated", true},
      {"socket", ClientError::socket("connect: refused"), "internal", false},
      {"unexpected", ClientError::unexpected("empty frame"), "internal", false},
      {"closed", ClientError::closed(), "unavailable", true},
      {"daemon not_found",
       ClientError::daemon({"not_found", "no such terminal", "harness/demon", ""}), "not_found",
       false},
      {"daemon already_exists",
       ClientError::daemon({"already_exists", "taken", "harness/demon", ""}), "internal", false},
      {"daemon with hint", ClientError::daemon({"permission_denied", "no", "harness/demon", "ask"}),
       "permission_denied", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CliError converted = CliError::from_client_error(c.error);
    EXPECT_EQ(converted.code, c.code);
    EXPECT_EQ(converted.message, c.error.text());
    EXPECT_EQ(converted.hint.has_value(), c.has_hint);
  }
  // The daemon's message and module reach the user in the message text.
  EXPECT_EQ(CliError::from_client_error(ClientError::daemon({"already_exists", "taken", "harness/demon", ""})).message,
            "taken (harness/demon)");
}

}  // namespace
}  // namespace kiv::cli
