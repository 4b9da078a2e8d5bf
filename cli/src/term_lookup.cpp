/*
 * Turns the daemon's terminal list into the one terminal a command acts on. fetch_terminal_list
 * asks the daemon for the list under the client's session, and find_terminal picks from it: by
 * exact id or title, then by unique id prefix, or through `newest` when no reference is given.
 * resolve_terminal chains the two. own_terminal_id reads KIV_TERM_ID, which callers can pass as
 * `own` so the terminal they run in is not chosen by default.
 */
#include "cli/src/term_lookup.hpp"

#include <algorithm>

#include <fmt/core.h>

#include "cli/src/daemon_link.hpp"
#include "cli/src/style.hpp"
#include "platform/src/env.hpp"
#include "proto/src/json_form.hpp"

namespace kiv::cli {
namespace {

// The newest terminal other than `skip` (of the running ones only, when asked); on equal
// creation times the later one in the list. Null when there is none.
const proto::TermInfo* newest(const std::vector<proto::TermInfo>& terms, bool running_only,
                              const std::optional<std::string>& skip) {
  const proto::TermInfo* best = nullptr;
  for (const auto& term : terms) {
    if (running_only && term.state != proto::TermState::kRunning) continue;
    // An optional equals a string only when it holds that string, so a null `skip` leaves out
    // nothing.
    if (term.id == skip) continue;
    // The >= lets a later entry replace an earlier one with the same creation time: of two
    // terminals both created at 5, the second is kept.
    if (best == nullptr || term.created_at >= best->created_at) best = &term;
  }
  return best;
}

}  // namespace

std::expected<std::vector<proto::TermInfo>, CliError> fetch_terminal_list(
    ipc::DaemonClient& client) {
  auto answer =
      call_daemon(client, proto::TermListRequest{.session_id = client.hello().session_id});
  if (!answer) return std::unexpected(answer.error());
  // Any other kind of response is an internal error that quotes the whole answer.
  if (auto* list = std::get_if<proto::TermListResponse>(&*answer)) return std::move(list->terms);
  return std::unexpected(
      CliError(ErrorCode::kInternal, "unexpected answer " + proto::debug_string(*answer)));
}

std::optional<std::string> own_terminal_id() { return platform::get_env_nonempty("KIV_TERM_ID"); }

std::expected<proto::TermInfo, CliError> find_terminal(const std::vector<proto::TermInfo>& terms,
                                                       const std::optional<std::string>& reference,
                                                       const std::optional<std::string>& own) {
  if (!reference) {
    if (terms.empty()) {
      return std::unexpected(CliError(ErrorCode::kNotFound, "no terminals on this machine")
                                 .with_hint("open one: kiv term new"));
    }
    // Three tries, each skipping less: running terminals other than our own, then any terminal
    // other than our own, then our own, which is all that can be left.
    const proto::TermInfo* chosen = newest(terms, true, own);
    if (chosen == nullptr) chosen = newest(terms, false, own);
    // Cannot be null here, because the list is not empty and nothing is skipped.
    if (chosen == nullptr) chosen = newest(terms, false, std::nullopt);  // only our own is left
    return *chosen;
  }
  const std::string& wanted = *reference;
  // One pass checks id and title together, so the first terminal in list order that matches either
  // one wins. Prefixes are tried only when nothing matches exactly.
  auto exact = std::ranges::find_if(terms, [&](const proto::TermInfo& term) {
    return term.id == wanted || term.title == wanted;
  });
  if (exact != terms.end()) return *exact;

  std::vector<const proto::TermInfo*> prefixed;
  for (const auto& term : terms) {
    // Prefixes match ids only, never titles.
    if (term.id.starts_with(wanted)) prefixed.push_back(&term);
  }
  if (prefixed.size() == 1) return *prefixed.front();
  if (prefixed.empty()) {
    return std::unexpected(CliError(ErrorCode::kNotFound, fmt::format("no terminal {}", wanted))
                               .with_hint("see them: kiv term list"));
  }
  // Two or more prefix matches are the user's error rather than a missing terminal: "t_" matching
  // three ids gives "t_ matches 3 terminals".
  return std::unexpected(CliError(ErrorCode::kInvalidArgument,
                                  fmt::format("{} matches {} terminals", wanted, prefixed.size()))
                             .with_hint("give more of the id: kiv term list"));
}

std::expected<proto::TermInfo, CliError> resolve_terminal(
    ipc::DaemonClient& client, const std::optional<std::string>& reference,
    const std::optional<std::string>& own) {
  auto terms = fetch_terminal_list(client);
  if (!terms) return std::unexpected(terms.error());
  return find_terminal(*terms, reference, own);
}

std::string terminal_state_word(const proto::TermInfo& term) {
  switch (term.state) {
    case proto::TermState::kExited: return paint(kDimmed, fmt::format("exited {}", term.exit_code));
    case proto::TermState::kRunning:
      if (term.attached > 0) {
        return paint({.colour = Colour::kGreen, .bold = true},
                     fmt::format("attached ×{}", term.attached));
      }
      return paint({.colour = Colour::kCyan, .bold = true}, "running");
    // Any state other than running or exited.
    default: return "?";
  }
}

}  // namespace kiv::cli
