/*
 * Converts google.protobuf.Struct and Value to compact JSON text, to nlohmann::json and to a
 * diagnostic rendering, and reads them back from a json::Reader. A Struct holds Values, and a
 * Value may hold a Struct or a list of Values, so each direction is a pair of mutually recursive
 * functions, one declared ahead of the other. Output refuses NaN and infinite numbers at any
 * depth. Input stores every number as a double and refuses integers a double cannot hold exactly.
 * The helpers in the anonymous namespace serve the public functions at the bottom.
 */
#include "proto/src/well_known.hpp"

#include <cmath>
#include <cstdint>

#include <fmt/format.h>

#include "json/src/text_out.hpp"

namespace kiv::proto {
namespace {

// The integers that a double holds exactly: magnitudes below 2^53.
constexpr std::int64_t kMaxExactInteger = 9007199254740991;

// JSON has no literal for NaN or infinity, so both are refused with a message naming the field.
// The text and in-memory paths share this check.
std::expected<void, WriteError> check_number(double number) {
  if (std::isnan(number)) {
    return std::unexpected(
        WriteError{"Cannot serialize NaN as google.protobuf.Value.number_value"});
  }
  if (std::isinf(number)) {
    return std::unexpected(
        WriteError{"Cannot serialize infinity as google.protobuf.Value.number_value"});
  }
  return {};
}

// Declared ahead because write_list and write_value call each other.
std::expected<void, WriteError> write_value(std::string& out, const Value& value);

std::expected<void, WriteError> write_list(std::string& out, const ListValue& list) {
  out.push_back('[');
  bool first = true;
  for (const Value& item : list.values) {
    if (!first) out.push_back(',');
    first = false;
    if (auto ok = write_value(out, item); !ok) return ok;
  }
  out.push_back(']');
  return {};
}

// Dispatches on the alternative the kind holds. NullValue and an empty kind both fall to the last
// branch and write null.
std::expected<void, WriteError> write_value(std::string& out, const Value& value) {
  const auto& kind = value.kind;
  if (const auto* number = std::get_if<double>(&kind)) {
    if (auto ok = check_number(*number); !ok) return ok;
    json::append_double(out, *number);
  } else if (const auto* text = std::get_if<std::string>(&kind)) {
    json::append_string(out, *text);
  } else if (const auto* flag = std::get_if<bool>(&kind)) {
    out.append(*flag ? "true" : "false");
  } else if (const auto* object = std::get_if<Boxed<Struct>>(&kind)) {
    return write_struct(out, **object);
  } else if (const auto* list = std::get_if<Boxed<ListValue>>(&kind)) {
    return write_list(out, **list);
  } else {
    out.append("null");  // null_value, or no kind
  }
  return {};
}

std::expected<Value, ReadError> read_value(json::Reader& reader);

// Expects the caller to have consumed the opening brace. next_member(first) reports whether
// another member follows, and the closing brace ends the loop with the fields collected. A
// repeated key is not refused: {"a":1,"a":2} yields a = 2.
std::expected<Struct, ReadError> read_struct_members(json::Reader& reader) {
  Struct result;
  for (bool first = true;; first = false) {
    auto more = reader.next_member(first);
    if (!more) return std::unexpected(more.error());
    if (!*more) return result;
    auto key = reader.read_key();
    if (!key) return std::unexpected(key.error());
    std::string name(*key);
    if (auto ok = reader.read_colon(); !ok) return std::unexpected(ok.error());
    auto value = read_value(reader);
    if (!value) return std::unexpected(value.error());
    result.fields.insert_or_assign(std::move(name), std::move(*value));  // a later key wins
  }
}

// A number the reader parsed as a double is kept as is. An integer is accepted only within
// ±9007199254740991 (2^53 − 1), beyond which not every integer is exact. So 9007199254740991
// becomes 9007199254740991.0, while 9007199254740992 written without a fraction is refused. Any
// other integer form the reader yields falls through to the same refusal.
std::expected<Value, ReadError> read_number_value(json::Reader& reader) {
  auto number = reader.read_number();
  if (!number) return std::unexpected(number.error());
  if (const auto* d = std::get_if<double>(&number->value)) return Value{*d};
  if (const auto* i = std::get_if<std::int64_t>(&number->value)) {
    if (*i >= -kMaxExactInteger && *i <= kMaxExactInteger) {
      return Value{static_cast<double>(*i)};
    }
  }
  return std::unexpected(reader.error("out of range integral type conversion attempted"));
}

// Peeks at the next token's kind and reads exactly one value of it, recursing for array elements
// and object members.
std::expected<Value, ReadError> read_value(json::Reader& reader) {
  auto kind = reader.peek();
  if (!kind) return std::unexpected(kind.error());
  switch (*kind) {
    case json::Kind::kNull:
    case json::Kind::kTrue:
    case json::Kind::kFalse: {
      if (auto ok = reader.read_literal(*kind); !ok) return std::unexpected(ok.error());
      // true and false share this branch and differ only by the kind that was read.
      if (*kind == json::Kind::kNull) return Value{};
      return Value{*kind == json::Kind::kTrue};
    }
    case json::Kind::kString: {
      auto text = reader.read_string();
      if (!text) return std::unexpected(text.error());
      return Value{std::string(*text)};
    }
    case json::Kind::kNumber: return read_number_value(reader);
    case json::Kind::kArray: {
      if (auto ok = reader.begin_array(); !ok) return std::unexpected(ok.error());
      ListValue list;
      for (bool first = true;; first = false) {
        auto more = reader.next_element(first);
        if (!more) return std::unexpected(more.error());
        if (!*more) break;
        auto item = read_value(reader);
        if (!item) return item;
        list.values.push_back(std::move(*item));
      }
      return Value{Boxed<ListValue>(std::move(list))};
    }
    case json::Kind::kObject: {
      if (auto ok = reader.begin_object(); !ok) return std::unexpected(ok.error());
      auto object = read_struct_members(reader);
      if (!object) return std::unexpected(object.error());
      return Value{Boxed<Struct>(std::move(*object))};
    }
  }
  // Reached only for a kind the switch does not list.
  return Value{};
}

// Same dispatch and NaN/infinity refusal as write_value, but building a tree. An error from any
// list element or nested Struct ends the conversion.
std::expected<nlohmann::json, WriteError> value_to_json(const Value& value) {
  const auto& kind = value.kind;
  if (const auto* number = std::get_if<double>(&kind)) {
    if (auto ok = check_number(*number); !ok) return std::unexpected(ok.error());
    return nlohmann::json(*number);
  }
  if (const auto* text = std::get_if<std::string>(&kind)) return nlohmann::json(*text);
  if (const auto* flag = std::get_if<bool>(&kind)) return nlohmann::json(*flag);
  if (const auto* object = std::get_if<Boxed<Struct>>(&kind)) return struct_to_value(**object);
  if (const auto* list = std::get_if<Boxed<ListValue>>(&kind)) {
    nlohmann::json array = nlohmann::json::array();
    for (const Value& item : (*list)->values) {
      auto element = value_to_json(item);
      if (!element) return element;
      array.push_back(std::move(*element));
    }
    return array;
  }
  return nlohmann::json(nullptr);
}

void append_debug_value(std::string& out, const Value& value);

void append_debug_list(std::string& out, const ListValue& list) {
  out.append("ListValue { values: [");
  bool first = true;
  for (const Value& item : list.values) {
    if (!first) out.append(", ");
    first = false;
    append_debug_value(out, item);
  }
  out.append("] }");
}

// Renders, e.g., the number 1.5 as Value { kind: Some(NumberValue(1.5)) } and an empty kind as
// Value { kind: None }. Unlike the JSON forms it prints NaN and infinities, and a NullValue other
// than the declared one as its integer.
void append_debug_value(std::string& out, const Value& value) {
  out.append("Value { kind: ");
  const auto& kind = value.kind;
  if (std::holds_alternative<std::monostate>(kind)) {
    out.append("None");
  } else {
    out.append("Some(");
    if (const auto* null = std::get_if<NullValue>(&kind)) {
      out.append("NullValue(");
      if (*null == NullValue::kNullValue) {
        out.append("NullValue");
      } else {
        out.append(std::to_string(static_cast<std::int32_t>(*null)));
      }
    } else if (const auto* number = std::get_if<double>(&kind)) {
      out.append("NumberValue(");
      if (std::isnan(*number)) {
        out.append("NaN");
      } else if (std::isinf(*number)) {
        out.append(*number < 0 ? "-inf" : "inf");
      } else {
        json::append_double(out, *number);
      }
    } else if (const auto* text = std::get_if<std::string>(&kind)) {
      out.append("StringValue(");
      json::append_debug_string(out, *text);
    } else if (const auto* flag = std::get_if<bool>(&kind)) {
      out.append("BoolValue(");
      out.append(*flag ? "true" : "false");
    } else if (const auto* object = std::get_if<Boxed<Struct>>(&kind)) {
      out.append("StructValue(");
      append_debug_struct(out, **object);
    } else if (const auto* list = std::get_if<Boxed<ListValue>>(&kind)) {
      out.append("ListValue(");
      append_debug_list(out, **list);
    }
    // Closes both the alternative's parenthesis and the one opened by Some(.
    out.append("))");
  }
  out.append(" }");
}

}  // namespace

// Keys come out in the iteration order of value.fields. The first failing Value stops the write,
// leaving partial text in `out`.
std::expected<void, WriteError> write_struct(std::string& out, const Struct& value) {
  out.push_back('{');
  bool first = true;
  for (const auto& [key, item] : value.fields) {
    if (!first) out.push_back(',');
    first = false;
    json::append_string(out, key);
    out.push_back(':');
    if (auto ok = write_value(out, item); !ok) return ok;
  }
  out.push_back('}');
  return {};
}

// null gives an absent Struct, an object gives a Struct, and anything else is a type error. Arrays
// go through error_at_next, so the position is the array's first character: column 10, not 11, for
// [] after {"input":. For scalars, describe_value reads the value so the message can quote it, as
// in string "x".
std::expected<std::optional<Struct>, ReadError> read_optional_struct(json::Reader& reader) {
  auto kind = reader.peek();
  if (!kind) return std::unexpected(kind.error());
  constexpr std::string_view kExpected = "google.protobuf.Struct";
  switch (*kind) {
    case json::Kind::kObject: {
      if (auto ok = reader.begin_object(); !ok) return std::unexpected(ok.error());
      auto object = read_struct_members(reader);
      if (!object) return std::unexpected(object.error());
      return std::optional<Struct>(std::move(*object));
    }
    case json::Kind::kArray:
      return std::unexpected(reader.error_at_next(json::invalid_type("sequence", kExpected)));
    case json::Kind::kNull:
      if (auto ok = reader.read_literal(*kind); !ok) return std::unexpected(ok.error());
      return std::optional<Struct>();
    default: {
      auto found = json::describe_value(reader, *kind);
      if (!found) return std::unexpected(found.error());
      return std::unexpected(reader.error(json::invalid_type(*found, kExpected)));
    }
  }
}

// Same refusals as write_struct: the error of the first Value that fails is returned.
std::expected<nlohmann::json, WriteError> struct_to_value(const Struct& value) {
  nlohmann::json object = nlohmann::json::object();
  for (const auto& [key, item] : value.fields) {
    auto member = value_to_json(item);
    if (!member) return member;
    object[key] = std::move(*member);
  }
  return object;
}

void append_debug_struct(std::string& out, const Struct& value) {
  out.append("Struct { fields: {");
  bool first = true;
  for (const auto& [key, item] : value.fields) {
    if (!first) out.append(", ");
    first = false;
    json::append_debug_string(out, key);
    out.append(": ");
    append_debug_value(out, item);
  }
  out.append("} }");
}

}  // namespace kiv::proto
