/*
 * Carries out each admitted call and returns a CallOutcome for the connection to send. Calls that
 * start new work (process start and restart, terminal create) first take a pass from
 * admit_new_work and fail as unavailable once the shutdown has begun. Errors from the supervisor
 * and the terminal host become wire errors through the shared converters. Calls that start or stop
 * things, the effect verdict and the shutdown are appended to the daemon's journal.
 */
#include "daemon/src/calls.hpp"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "daemon/src/status.hpp"
#include "daemon/src/wire_errors.hpp"
#include "proto/src/enums.hpp"
#include "supervisor/src/validate_spec.hpp"

namespace kiv::daemon {
namespace {

proto::WireError shutting_down_error() {
  return daemon_error(base::ErrorCode::kUnavailable, "the daemon is shutting down",
                      "start it again once it has stopped: `kiv daemon start`");
}

nlohmann::json text_array(const std::vector<std::string>& texts) { return nlohmann::json(texts); }

// Caps at the largest 32-bit value rather than wrapping: a count of 4,294,967,296 gives
// 4,294,967,295.
std::uint32_t clamp_u32(std::size_t n) {
  return static_cast<std::uint32_t>(
      std::min<std::size_t>(n, std::numeric_limits<std::uint32_t>::max()));
}

/// Turns an empty success or a terminal host failure into an outcome.
template <class Response>
CallOutcome void_reply(const std::expected<void, pty::PtyError>& result) {
  // Any host failure becomes its wire error; success answers with a default-built response of the
  // given type.
  if (!result) return Fail{pty_error_to_wire(result.error())};
  return Reply{Response{}};
}

}  // namespace

CallOutcome handle_call(Daemon&, const Session& session, const proto::ListPortsRequest&) {
  return Reply{proto::ListPortsResponse{session.grants}};
}

CallOutcome handle_call(Daemon& daemon, const Session& session,
                        const proto::SuperviseRequest& request) {
  // A request without a spec is handled with a default spec, so stop, restart and status then look
  // up a process by an empty name.
  proto::ProcessSpec spec = request.spec.value_or(proto::ProcessSpec{});
  auto answer = [](std::expected<proto::ProcessStatus, base::Error> status) -> CallOutcome {
    if (!status) return Fail{supervisor_error_to_wire(status.error())};
    return Reply{proto::SuperviseResponse{std::move(*status)}};
  };
  switch (request.action) {
    case proto::SuperviseAction::kStart: {
      // New work is refused once the shutdown has begun: it would outlive the stop of all.
      auto pass = admit_new_work(daemon);
      // The pass stays in scope until the case returns, so it is held through the validation, the
      // journal entry and the start.
      if (!pass) return Fail{shutting_down_error()};
      // A request that cannot start anything is refused before it reaches the journal, so
      // that malformed requests cannot fill the disk.
      if (auto valid = supervisor::validate_spec(spec); !valid) {
        return Fail{supervisor_error_to_wire(valid.error())};
      }
      // The entry is written before the start, so it is there even when start_process then fails.
      daemon.journal.append(
          "process_start",
          {{"client", session.client_name}, {"name", spec.name}, {"argv", text_array(spec.argv)}});
      return answer(daemon.supervisor->start_process(spec));
    }
    // Stopping needs no admission: it is still taken during the shutdown.
    case proto::SuperviseAction::kStop: return answer(daemon.supervisor->stop_process(spec.name));
    case proto::SuperviseAction::kRestart: {
      // A restart starts a process anew, which the stop of all may already have passed.
      auto pass = admit_new_work(daemon);
      if (!pass) return Fail{shutting_down_error()};
      return answer(daemon.supervisor->restart_process(spec.name));
    }
    case proto::SuperviseAction::kStatus: {
      auto status = daemon.supervisor->process_status(spec.name);
      if (!status) {
        // A status lookup that finds nothing is answered as not found, naming the process.
        return Fail{supervisor_error_to_wire(
            {base::ErrorCode::kNotFound, fmt::format("no process {}", spec.name)})};
      }
      return Reply{proto::SuperviseResponse{std::move(*status)}};
    }
    // Breaks out to the "no action" error below, as does any value the switch does not name.
    case proto::SuperviseAction::kUnspecified: break;
  }
  return Fail{daemon_error(base::ErrorCode::kInvalidArgument, "no action")};
}

CallOutcome handle_call(Daemon& daemon, const Session& session,
                        const proto::RequestEffectRequest& request) {
  // A grant matches only when both the port and the scope are equal; the same port granted in
  // another scope is denied.
  bool granted = std::ranges::any_of(session.grants, [&](const proto::PortGrant& g) {
    return g.port == request.port && g.scope == request.scope;
  });
  proto::RequestEffectResponse response;
  if (granted) {
    response.verdict = proto::EffectVerdict::kConfirmationRequired;
    // Tainted input changes only the reason; the verdict is the same.
    response.reason = request.tainted ? "untrusted_needs_confirmation" : "confirmation_required";
  } else {
    response.verdict = proto::EffectVerdict::kDenied;
    response.reason = "port not granted in this scope";
  }
  // Every request is journaled, denied ones too, and the entry's id goes back in the response.
  response.journal_id = daemon.journal.append(
      "effect", {{"client", session.client_name},
                 {"port", request.port},
                 {"scope", request.scope},
                 {"tainted", request.tainted},
                 {"verdict", std::string(proto::enum_name(response.verdict))}});
  return Reply{std::move(response)};
}

CallOutcome handle_call(Daemon& daemon, const Session&, const proto::DaemonStatusRequest&) {
  return Reply{daemon_status(daemon)};
}

CallOutcome handle_call(Daemon& daemon, const Session&, const proto::ListProcessesRequest&) {
  return Reply{proto::ListProcessesResponse{daemon.supervisor->list_processes()}};
}

CallOutcome handle_call(Daemon& daemon, const Session& session, const proto::ShutdownRequest&) {
  auto terms = daemon.terms->list_terms();
  // Only terminals still running are counted; exited ones are listed but not reported.
  auto running = std::ranges::count_if(
      terms, [](const proto::TermInfo& t) { return t.state == proto::TermState::kRunning; });
  daemon.journal.append("shutdown", {{"client", session.client_name}, {"terms_running", running}});
  // count_if gives a signed count, which is cast to size_t before it is clamped to 32 bits.
  return ReplyThenShutdown{proto::ShutdownResponse{clamp_u32(static_cast<std::size_t>(running))}};
}

CallOutcome handle_call(Daemon& daemon, const Session& session,
                        const proto::TermCreateRequest& request) {
  auto pass = admit_new_work(daemon);
  if (!pass) return Fail{shutting_down_error()};
  pty::TermSpec spec;
  for (const auto& name : request.secret_names) {
    // Such a name can name no variable: the system would cut it at the NUL or the "=".
    if (name.empty() || name.find_first_of(std::string_view("=\0", 2)) != std::string::npos) {
      return Fail{daemon_error(base::ErrorCode::kInvalidArgument,
                               "a secret name is empty or contains \"=\" or a NUL byte")};
    }
    // Names are resolved in request order; the first one without a value fails the whole call
    // before any terminal is created.
    auto value = daemon.secrets->get(name);
    if (!value) {
      return Fail{daemon_error(base::ErrorCode::kFailedPrecondition,
                               fmt::format("the daemon has no value for {}", name),
                               "add it to the daemon's environment, then restart the daemon")};
    }
    spec.env.emplace_back(name, std::move(*value));
  }
  spec.argv = request.argv;
  spec.title = request.title;
  // An empty cwd leaves the spec's own default in place.
  if (!request.cwd.empty()) spec.cwd = request.cwd;
  // Without a size, the terminal opens at 80 columns by 24 rows.
  spec.cols = request.size ? request.size->cols : 80;
  spec.rows = request.size ? request.size->rows : 24;

  auto info = daemon.terms->create_term(std::move(spec));
  if (!info) return Fail{pty_error_to_wire(info.error())};
  // Only the secret names are journaled, never their values.
  daemon.journal.append("term_create", {{"client", session.client_name},
                                        {"term", info->id},
                                        {"argv", text_array(info->argv)},
                                        {"cwd", info->cwd},
                                        {"names", text_array(request.secret_names)}});
  return Reply{proto::TermCreateResponse{std::move(*info)}};
}

CallOutcome handle_call(Daemon& daemon, const Session&, const proto::TermListRequest&) {
  return Reply{proto::TermListResponse{daemon.terms->list_terms()}};
}

CallOutcome handle_call(Daemon& daemon, const Session&, const proto::TermAttachRequest& request) {
  auto attachment = daemon.terms->attach_term(request.term_id, request.from_offset, request.size);
  if (!attachment) return Fail{pty_error_to_wire(attachment.error())};
  // The connection streams the attachment itself; nothing is journaled for an attach.
  return Attach{std::move(*attachment)};
}

CallOutcome handle_call(Daemon&, const Session&, const proto::TermDetachRequest&) {
  return Reply{proto::TermDetachResponse{}};
}

CallOutcome handle_call(Daemon& daemon, const Session&, const proto::TermInputRequest& request) {
  return void_reply<proto::TermInputResponse>(
      daemon.terms->write_term_input(request.term_id, request.data));
}

CallOutcome handle_call(Daemon& daemon, const Session&, const proto::TermResizeRequest& request) {
  // A resize without a size passes a default-built TermSize on to the host.
  proto::TermSize size = request.size.value_or(proto::TermSize{});
  return void_reply<proto::TermResizeResponse>(
      daemon.terms->resize_term(request.term_id, size.cols, size.rows));
}

CallOutcome handle_call(Daemon& daemon, const Session& session,
                        const proto::TermKillRequest& request) {
  auto info = daemon.terms->kill_term(request.term_id, request.force);
  if (!info) return Fail{pty_error_to_wire(info.error())};
  // Journaled only after a kill that succeeded.
  daemon.journal.append(
      "term_kill",
      {{"client", session.client_name}, {"term", request.term_id}, {"force", request.force}});
  return Reply{proto::TermKillResponse{std::move(*info)}};
}

}  // namespace kiv::daemon
