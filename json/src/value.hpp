#pragma once
// Whole JSON values read by the strict reader into in-memory values, for documents that come
// from outside (gateway answers, stored principals): the reader's nesting limit keeps a deep
// document from exhausting the stack, and its number rules keep integers exact.

#include <expected>
#include <string_view>

#include <nlohmann/json.hpp>

#include "json/src/error.hpp"
#include "json/src/reader.hpp"

namespace kiv::json {

/// Reads the next value of `reader`, whatever its kind. A key that occurs twice in one object
/// keeps its last value.
std::expected<nlohmann::json, Error> read_value(Reader& reader);

/// `text` as one JSON document: white space may surround the value, nothing else.
std::expected<nlohmann::json, Error> parse_value(std::string_view text);

}  // namespace kiv::json
