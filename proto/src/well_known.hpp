#pragma once
// The JSON form, in-memory value and diagnostic rendering of google.protobuf.Struct and Value.

#include <expected>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "json/src/reader.hpp"
#include "proto/src/errors.hpp"
#include "proto/src/messages.hpp"

namespace kiv::proto {

/// Writes `value` as a plain JSON object; fails on a NaN or infinite number at any depth.
std::expected<void, WriteError> write_struct(std::string& out, const Struct& value);

/// Reads a Struct field: null gives none, an object a Struct, anything else is refused.
std::expected<std::optional<Struct>, ReadError> read_optional_struct(json::Reader& reader);

/// `value` as an in-memory JSON object; fails like write_struct.
std::expected<nlohmann::json, WriteError> struct_to_value(const Struct& value);

/// Appends the diagnostic rendering: Struct { fields: {"k": Value { kind: Some(...) }} }.
void append_debug_struct(std::string& out, const Struct& value);

}  // namespace kiv::proto
