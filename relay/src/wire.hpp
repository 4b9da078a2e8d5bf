#pragma once
// The JSON form of the hub frames: the compact writer of the node's frames, the reader of
// relayed requests, and the guarded parse of whatever the hub sends.

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "relay/src/messages.hpp"

namespace kiv::relay {

/// The largest hub message that is parsed at all.
inline constexpr std::size_t kMaxHubMessageBytes = std::size_t{1} << 20;
/// The deepest nesting of arrays and objects that a hub message may have.
inline constexpr std::size_t kMaxHubNesting = 128;

/// The text message of `frame` (compact, defaults left out), or none when an enumeration
/// field holds an undeclared number.
std::optional<std::string> encode_relay_frame(const RelayFrame& frame);

/// Reads a relayed request from the parsed value of a frame's "request" member; the error is
/// the whole report ("unknown field `x`, expected one of ...").
std::expected<RelayRequest, std::string> relay_request_from_value(const nlohmann::json& value);

/// The parsed value of a hub text message, or none when it is not JSON, is larger than
/// kMaxHubMessageBytes or nests deeper than kMaxHubNesting.
std::optional<nlohmann::json> parse_hub_message(std::string_view text);

}  // namespace kiv::relay
