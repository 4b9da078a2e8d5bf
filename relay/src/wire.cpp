#include "relay/src/wire.hpp"

#include "json/src/reader.hpp"
#include "proto/src/json_reader.hpp"
#include "proto/src/json_writer.hpp"
#include "relay/src/wire_schema.hpp"

namespace kiv::relay {
namespace {

/// Whether the arrays and objects of `text` nest at most `limit` deep (brackets inside strings
/// do not count). Checked before parsing, so a deep document never reaches a recursive path.
bool nesting_within(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (const char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return false;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return true;
}

}  // namespace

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
  if (text.size() > kMaxHubMessageBytes || !nesting_within(text, kMaxHubNesting)) {
    return std::nullopt;
  }
  auto value = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

}  // namespace kiv::relay
