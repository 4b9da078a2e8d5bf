/*
 * Serializes a described message to compact JSON text by walking the field descriptors in
 * schema::MessageInfo<M>::fields. write_message opens an object, write_field skips default values
 * and writes each present field's key, and write_value renders the value by its C++ type,
 * recursing into nested messages, optional messages and lists. One `first` flag per object, shared
 * across its fields, decides where commas go. Everything appends to `out` and returns the first
 * WriteError met, from an undeclared enum value or from write_struct, leaving any partial text for
 * the caller to discard.
 */
#pragma once
// The compact JSON writer of messages, driven by their descriptions (used by proto/ and by
// relay/, whose hub messages are described the same way).

#include <expected>
#include <string>
#include <tuple>
#include <variant>

#include <fmt/format.h>

#include "base/src/base64.hpp"
#include "json/src/text_out.hpp"
#include "proto/src/errors.hpp"
#include "proto/src/field_types.hpp"
#include "proto/src/well_known.hpp"

namespace kiv::proto::detail {

inline WriteError invalid_variant(std::int32_t number) {
  return WriteError{fmt::format("Invalid variant {}", number)};
}

template <schema::Message M>
std::expected<void, WriteError> write_message(std::string& out, const M& message);

// kBytes is tested first, so a bytes field goes out as quoted base64 instead of taking the string
// or vector branch. 32-bit integers become JSON numbers, widened to a 64-bit type of the same
// signedness. 64-bit integers are quoted, e.g. an offset of 7 as "7". Map values are written as
// strings, and a vector stops at its first failing element.
template <class T, bool kBytes = false>
std::expected<void, WriteError> write_value(std::string& out, const T& value) {
  if constexpr (kBytes) {
    out.push_back('"');
    base::append_base64(out, value);
    out.push_back('"');
  } else if constexpr (std::is_same_v<T, std::string>) {
    json::append_string(out, value);
  } else if constexpr (std::is_same_v<T, bool>) {
    out.append(value ? "true" : "false");
  } else if constexpr (Int32<T>) {
    json::append_integer(
        out,
        static_cast<std::conditional_t<std::is_signed_v<T>, std::int64_t, std::uint64_t>>(value));
  } else if constexpr (Int64<T>) {
    out.push_back('"');
    json::append_integer(out, value);
    out.push_back('"');
  } else if constexpr (ProtoEnum<T>) {
    // An enum value without a declared name is refused rather than written as a number.
    if (!enum_is_declared(value)) return std::unexpected(invalid_variant(enum_number(value)));
    out.push_back('"');
    out.append(enum_name(value));
    out.push_back('"');
  } else if constexpr (std::is_same_v<T, std::optional<Struct>>) {
    return write_struct(out, *value);
  } else if constexpr (IsOptional<T>::value) {
    return write_message(out, *value);
  } else if constexpr (IsMap<T>::value) {
    out.push_back('{');
    bool first = true;
    for (const auto& [key, item] : value) {
      if (!first) out.push_back(',');
      first = false;
      json::append_string(out, key);
      out.push_back(':');
      json::append_string(out, item);
    }
    out.push_back('}');
  } else if constexpr (IsVector<T>::value) {
    out.push_back('[');
    bool first = true;
    for (const auto& item : value) {
      if (!first) out.push_back(',');
      first = false;
      if (auto ok = write_value(out, item); !ok) return ok;
    }
    out.push_back(']');
  } else {
    return write_message(out, value);
  }
  return {};
}

inline void write_key(std::string& out, std::string_view json_name, bool& first) {
  if (!first) out.push_back(',');
  first = false;
  out.push_back('"');
  out.append(json_name);  // JSON names are plain ASCII letters
  out.append("\":");
}

template <class M, class Desc>
std::expected<void, WriteError> write_field(std::string& out, const M& message, const Desc& desc,
                                            bool& first) {
  const auto& value = message.*desc.member;
  if (is_default(value)) return {};
  if constexpr (IsOneof<Desc>::value) {
    // Alternative 0 of the oneof is the empty std::monostate, so the descriptor's member list is
    // offset by one; this needs is_default to have skipped the empty state first.
    write_key(out, desc.members[value.index() - 1].json_name, first);
    return std::visit(
        [&](const auto& member) -> std::expected<void, WriteError> {
          if constexpr (std::is_same_v<std::decay_t<decltype(member)>, std::monostate>) {
            return {};
          } else {
            return write_message(out, member);
          }
        },
        value);
  } else {
    write_key(out, desc.json_name, first);
    return write_value<typename Desc::Type, Desc::is_bytes>(out, value);
  }
}

// The fold over && stops at the first failing field and leaves its error in `result`, but the
// closing brace is still appended, so a failed call leaves partial text in `out`.
template <schema::Message M>
std::expected<void, WriteError> write_message(std::string& out, const M& message) {
  out.push_back('{');
  bool first = true;
  std::expected<void, WriteError> result;
  std::apply(
      [&](const auto&... fields) {
        // Stops at the first field that fails.
        (void)((result = write_field(out, message, fields, first)) && ...);
      },
      schema::MessageInfo<M>::fields);
  out.push_back('}');
  return result;
}

}  // namespace kiv::proto::detail
