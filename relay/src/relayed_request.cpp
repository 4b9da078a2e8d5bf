/*
 * Builds the answer frames for relayed requests. busy_answer encodes a 503 turned-away answer;
 * answer_relayed_request runs the handler, turns a thrown exception or a zero status into 500,
 * stamps the request's id and encodes the frame.
 */
#include "relay/src/relayed_request.hpp"

#include <exception>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "relay/src/relay_log.hpp"
#include "relay/src/status_codes.hpp"
#include "relay/src/wire.hpp"

namespace kiv::relay {
namespace {

/// An error answer's body, in the form the daemon's own error answers take.
RelayResponse error_answer(std::int32_t status, std::string_view code, std::string_view message) {
  return RelayResponse{
      .status = status,
      .headers = {{"content-type", "application/json"}},
      .body =
          nlohmann::json{{"code", code}, {"message", message}, {"module", kRelayModule}}.dump()};
}

}  // namespace

std::optional<std::string> busy_answer(std::string id) {
  RelayResponse busy =
      error_answer(http_status::kUnavailable, "unavailable", "too many relayed requests in flight");
  busy.id = std::move(id);
  return encode_relay_frame(RelayFrame{std::move(busy)});
}

std::optional<std::string> answer_relayed_request(RelayHandler& handler, RelayRequest request,
                                                  std::stop_token cancel) {
  // The id is copied before the request is moved into the handler, so the answer can carry it
  // whatever the handler does with the request.
  const std::string id = request.id;
  RelayResponse response;
  try {
    response = handler.handle(std::move(request), std::move(cancel));
  } catch (const std::exception& e) {
    response = error_answer(http_status::kInternalError, "internal", e.what());
  }
  response.id = id;
  // Status 0 is no HTTP status, so it is sent as 500 instead.
  if (response.status == 0) response.status = http_status::kInternalError;
  return encode_relay_frame(RelayFrame{std::move(response)});
}

}  // namespace kiv::relay
