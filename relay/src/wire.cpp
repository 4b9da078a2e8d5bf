#include "relay/src/wire.hpp"

#include "json/src/nesting.hpp"
#include "json/src/reader.hpp"
#include "proto/src/text_reader.hpp"
#include "proto/src/text_writer.hpp"
#include "relay/src/wire_schema.hpp"

namespace kiv::relay {

std::optional<std::string> encode_relay_frame(const RelayFrame& frame) {
  std::string out;
  out.reserve(128);
  if (!proto::detail::write_message(out, frame)) return std::nullopt;
  return out;
}

std::expected<RelayRequest, std::string> relay_request_from_value(const nlohmann::json& value) {
  // The value keeps its members sorted by name, so they are read in that order. The value was
  // parsed within the nesting limit, so writing it back out cannot run deep.
  const std::string text = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  json::Reader reader(text);
  auto request = proto::detail::read_message<RelayRequest>(reader);
  if (!request) return std::unexpected(request.error().message);
  return std::move(*request);
}

std::optional<nlohmann::json> parse_hub_message(std::string_view text) {
  // Checked before parsing, so a deep document never reaches a recursive path.
  if (text.size() > kMaxHubMessageBytes || json::nests_deeper_than(text, kMaxHubNesting)) {
    return std::nullopt;
  }
  auto value = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

}  // namespace kiv::relay
