/*
 * Answers the requests the hub relays to the daemon. The query string is stripped from the path,
 * then the route is checked, then the method, and only after both checks is a document built.
 * Every answer, errors included, goes through json_response.
 */
#include "daemon/src/relay_routes.hpp"

#include <string_view>

#include "base/src/error_code.hpp"
#include "base/src/version.hpp"
#include "daemon/src/daemon_module.hpp"
#include "daemon/src/state.hpp"
#include "daemon/src/status.hpp"
#include "proto/src/json_form.hpp"

namespace kiv::daemon {
namespace {

/// The message's JSON form, or null when it cannot be made.
nlohmann::json or_null(std::expected<nlohmann::json, proto::WriteError> document) {
  // An unwritable message becomes a JSON null body rather than an error status.
  return document ? std::move(*document) : nlohmann::json(nullptr);
}

}  // namespace

relay::RelayResponse json_response(const relay::RelayRequest& request, std::int32_t status,
                                   const nlohmann::json& body) {
  // The dump is compact and keeps non-ASCII text as is. Invalid UTF-8 is replaced rather than
  // thrown on, and keys come out in byte order because the default object map is sorted.
  return relay::RelayResponse{
      .id = request.id,
      .status = status,
      .headers = {{"content-type", "application/json"}},
      .body = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)};
}

relay::RelayResponse unavailable_response(const relay::RelayRequest& request) {
  return json_response(
      request, 503,
      {{"code", base::code_word(base::ErrorCode::kUnavailable)}, {"module", kDaemonModule}});
}

relay::RelayResponse route_relayed_request(Daemon& daemon, const relay::RelayRequest& request) {
  // The query is dropped: "/v1/status?x=1" becomes "/v1/status". With no '?', find gives npos and
  // the whole path is kept.
  const std::string_view path = std::string_view(request.path).substr(0, request.path.find('?'));
  const bool health = path == "/healthz";
  const bool status = path == "/v1/status";
  const bool terms = path == "/v1/terms";
  // The route is checked before the method, so a POST to an unknown path gets 404, not 405.
  if (!health && !status && !terms) {
    return json_response(request, 404,
                         {{"code", base::code_word(base::ErrorCode::kNotFound)},
                          {"message", "no route " + std::string(path)},
                          {"module", kDaemonModule}});
  }
  if (request.method != "GET") {
    return json_response(
        request, 405,
        {{"code", base::code_word(base::ErrorCode::kMethodNotAllowed)}, {"module", kDaemonModule}});
  }
  if (health) {
    return json_response(
        request, 200,
        {{"module", kDaemonModule}, {"ok", true}, {"version", base::program_version()}});
  }
  if (status) return json_response(request, 200, or_null(proto::to_value(daemon_status(daemon))));
  // Only the terms route reaches this point.
  return json_response(
      request, 200,
      or_null(proto::to_value(proto::TermListResponse{.terms = daemon.terms->list_terms()})));
}

}  // namespace kiv::daemon
