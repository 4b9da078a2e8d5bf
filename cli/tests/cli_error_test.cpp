// CliError: codes, exit statuses and the conversion of daemon-client failures.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cli/src/cli_error.hpp"
#include "platform/src/os_error.hpp"

namespace kiv::cli {
namespace {

// Exit statuses group the codes: invalid argument gives 2, unavailable gives 3, both
// authentication codes give 4, and every other listed code gives 1.
TEST(CliError, ExitStatusOfEachCode) {
  struct Case {
    ErrorCode code;
    int status;
  };
  const Case cases[] = {
      {ErrorCode::kInvalidArgument, 2},  {ErrorCode::kUnavailable, 3},
      {ErrorCode::kUnauthenticated, 4},  {ErrorCode::kPermissionDenied, 4},
      {ErrorCode::kNotFound, 1},         {ErrorCode::kFailedPrecondition, 1},
      {ErrorCode::kUnimplemented, 1},    {ErrorCode::kDataLoss, 1},
      {ErrorCode::kInternal, 1},         {ErrorCode::kAlreadyExists, 1},
      {ErrorCode::kMethodNotAllowed, 1},
  };
  for (const Case& c : cases) {
    // Names the failing case by its code word, since the loop has no other label.
    SCOPED_TRACE(base::code_word(c.code));
    EXPECT_EQ(exit_status(c.code), c.status);
  }
}

TEST(CliError, DocumentNamesTheCodeByItsWord) {
  struct Case {
    ErrorCode code;
    std::string_view word;
  };
  const Case cases[] = {
      {ErrorCode::kInvalidArgument, "invalid_argument"},
      {ErrorCode::kNotFound, "not_found"},
      {ErrorCode::kFailedPrecondition, "failed_precondition"},
      {ErrorCode::kInternal, "internal"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    // The document is parsed back as JSON. The code appears as its lower snake-case word, the
    // message appears verbatim, and the hint is null when none was set.
    const nlohmann::json document = nlohmann::json::parse(error_document(CliError(c.code, "m")));
    EXPECT_EQ(document["error"]["code"], c.word);
    EXPECT_EQ(document["error"]["message"], "m");
    EXPECT_TRUE(document["error"]["hint"].is_null());
  }
}

TEST(CliError, SecondHintReplacesTheFirst) {
  // with_hint returns the error it is called on, so calls chain, and the last hint given is the
  // one kept.
  const CliError error = CliError(ErrorCode::kInternal, "m").with_hint("one").with_hint("two");
  EXPECT_EQ(error.hint, "two");
  // An operating-system failure becomes an internal error with no hint, even when its kind is
  // not-found.
  EXPECT_EQ(
      CliError::from_io_error(platform::os_error(platform::OsErrorKind::kNotFound, "open", "/x"))
          .hint,
      std::nullopt);
  EXPECT_EQ(
      CliError::from_io_error(platform::os_error(platform::OsErrorKind::kNotFound, "open", "/x"))
          .code,
      ErrorCode::kInternal);
}

TEST(CliError, FromClientError) {
  using ipc::ClientError;
  struct Case {
    std::string_view name;
    ClientError error;
    ErrorCode code;
    bool has_hint;
  };
  // Local failures map by kind. A missing daemon or a closed connection is unavailable with a
  // hint, an unreadable token is unauthenticated with a hint, and socket or protocol trouble is
  // internal without one. A daemon error keeps its code only for a word spelled exactly as a known
  // code; already_exists and any unknown, differently cased or empty word become internal. It
  // carries a hint only when the daemon sent one.
  const Case cases[] = {
      {"not running", ClientError::not_running("/tmp/kiv-0/kiv-daemon"), ErrorCode::kUnavailable,
       true},
      {"token unreadable", ClientError::token("/h/daemon.token", "Permission denied"),
       ErrorCode::kUnauthenticated, true},
      {"socket", ClientError::socket("connect: refused"), ErrorCode::kInternal, false},
      {"unexpected", ClientError::unexpected("empty frame"), ErrorCode::kInternal, false},
      {"closed", ClientError::closed(), ErrorCode::kUnavailable, true},
      {"daemon not_found",
       ClientError::daemon({"not_found", "no such terminal", "harness/demon", ""}),
       ErrorCode::kNotFound, false},
      {"daemon invalid_argument",
       ClientError::daemon({"invalid_argument", "bad", "harness/demon", ""}),
       ErrorCode::kInvalidArgument, false},
      {"daemon failed_precondition",
       ClientError::daemon({"failed_precondition", "busy", "harness/demon", ""}),
       ErrorCode::kFailedPrecondition, false},
      {"daemon already_exists",
       ClientError::daemon({"already_exists", "taken", "harness/demon", ""}), ErrorCode::kInternal,
       false},
      {"daemon unknown word", ClientError::daemon({"bogus", "odd", "harness/demon", ""}),
       ErrorCode::kInternal, false},
      {"daemon word in other case", ClientError::daemon({"Not_Found", "odd", "harness/demon", ""}),
       ErrorCode::kInternal, false},
      {"daemon empty word", ClientError::daemon({"", "odd", "harness/demon", ""}),
       ErrorCode::kInternal, false},
      {"daemon with hint", ClientError::daemon({"permission_denied", "no", "harness/demon", "ask"}),
       ErrorCode::kPermissionDenied, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CliError converted = from_client_error(c.error);
    EXPECT_EQ(converted.code, c.code);
    // Whatever the code, the message is the client error's own text.
    EXPECT_EQ(converted.message, c.error.text());
    EXPECT_EQ(converted.hint.has_value(), c.has_hint);
  }
  // The daemon's message and module reach the user in the message text.
  EXPECT_EQ(from_client_error(ClientError::daemon({"already_exists", "taken", "harness/demon", ""}))
                .message,
            "taken (harness/demon)");
}

}  // namespace
}  // namespace kiv::cli
