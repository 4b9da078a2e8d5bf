// Signs this machine out and forgets its credentials.
#include "account/src/gateway.hpp"
#include "account/src/session_file.hpp"
#include "cli/src/account_link.hpp"
#include "cli/src/cli.hpp"
#include "cli/src/command_def.hpp"
#include "cli/src/context.hpp"
#include "cli/src/json_output.hpp"
#include "cli/src/output.hpp"
#include "platform/src/dir_tree.hpp"
#include "platform/src/files.hpp"

namespace kiv::cli {

/// Removes a session.json that no command can use, when it is a regular file: it may still
/// hold a credential. A link, directory or other entry at its name is left alone.
static std::expected<void, CliError> remove_unusable_session_file(const ipc::HomeDir& home) {
  auto tree = platform::DirTree::open(home.path);
  if (!tree) return {};  // no home, so no file
  auto listing = tree->list("");
  if (!listing) return {};
  for (const auto& entry : listing->entries) {
    if (entry.name != ipc::kSessionFileName || entry.kind != platform::EntryKind::kRegular)
      continue;
    if (auto removed = platform::remove_file(ipc::session_file_path(home)); !removed)
      return std::unexpected(CliError::from_io_error(removed.error()));
  }
  return {};
}

static RunResult run_logout(const CommandDef&, const Cli&, CliContext& context) {
  const auto path = ipc::session_file_path(context.home);
  auto session = read_usable_session(context.home);
  if (!session) {
    if (auto removed = remove_unusable_session_file(context.home); !removed)
      return std::unexpected(removed.error());
    if (context.output.json()) print_json({{"signedIn", false}, {"signedOut", false}});
    print_ok(context.output, "this machine is not signed in");
    return 0;
  }

  bool revoked = false;
  if (session->via == "session") {
    auto answer = account::gateway_request({.url = session->gateway + "/session/signout",
                                            .auth = account::session_auth_header(*session),
                                            .method = "POST"});
    if (!answer && answer.error().code == ErrorCode::kInvalidArgument) {
      // Nothing was sent: the stored address or credential is not fit to send.
      return std::unexpected(std::move(answer.error()));
    }
    if (!answer || answer->status != 200) {
      return std::unexpected(CliError(ErrorCode::kUnavailable,
                                      "the gateway did not end the session; nothing was deleted")
                                 .with_hint("try again when the gateway answers"));
    }
    revoked = true;
  }

  if (auto removed = platform::remove_file(path); !removed)
    return std::unexpected(CliError::from_io_error(removed.error()));

  if (context.output.json()) {
    print_json({{"signedOut", true}, {"revoked", revoked}});
  } else if (revoked) {
    print_ok(context.output, "signed out: the session is ended and forgotten here");
  } else {
    print_ok(context.output, "the device token is forgotten on this machine");
    print_warning(
        context.output,
        "the gateway has no revoke route for device tokens yet: ask the owner to revoke it");
  }
  return 0;
}

extern const CommandDef kLogout{.path = {"logout"},
                                .summary = "Sign this machine out and forget its credentials",
                                .run = run_logout};

}  // namespace kiv::cli
