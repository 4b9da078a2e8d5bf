/*
 * Builds an nlohmann::json tree for a described message, following the text writer branch by
 * branch. message_to_value visits each descriptor, put_field skips defaults and stores the field
 * under its JSON name, and field_to_value converts by C++ type, recursing for nested messages and
 * lists. As in the text form, 64-bit integers become strings and bytes become base64 strings. The
 * first error, from an undeclared enum value or a non-finite Struct number, ends the walk and is
 * returned instead of the object.
 */
#pragma once
// Messages as in-memory JSON values, by the same rules as the text writer (internal to proto/).

#include <expected>
#include <string>
#include <tuple>
#include <variant>

#include <nlohmann/json.hpp>

#include "base/src/base64.hpp"
#include "proto/src/errors.hpp"
#include "proto/src/field_types.hpp"
#include "proto/src/text_writer.hpp"
#include "proto/src/well_known.hpp"

namespace kiv::proto::detail {

template <schema::Message M>
std::expected<nlohmann::json, WriteError> message_to_value(const M& message);

// kBytes is checked first, so bytes fields encode as base64 rather than as a string or an array.
// 32-bit integers are passed to nlohmann::json directly as numbers.
template <class T, bool kBytes = false>
std::expected<nlohmann::json, WriteError> field_to_value(const T& value) {
  if constexpr (kBytes) {
    return nlohmann::json(base::encode_base64(value));
  } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, bool> || Int32<T>) {
    return nlohmann::json(value);
  } else if constexpr (Int64<T>) {
    return nlohmann::json(std::to_string(value));
  } else if constexpr (ProtoEnum<T>) {
    if (!enum_is_declared(value)) return std::unexpected(invalid_variant(enum_number(value)));
    return nlohmann::json(std::string(enum_name(value)));
  } else if constexpr (std::is_same_v<T, std::optional<Struct>>) {
    return struct_to_value(*value);
  } else if constexpr (IsOptional<T>::value) {
    return message_to_value(*value);
  } else if constexpr (IsVector<T>::value) {
    nlohmann::json array = nlohmann::json::array();
    for (const auto& item : value) {
      auto element = field_to_value(item);
      if (!element) return element;
      array.push_back(std::move(*element));
    }
    return array;
  } else {
    return message_to_value(value);
  }
}

template <class M, class Desc>
std::expected<void, WriteError> put_field(nlohmann::json& object, const M& message,
                                          const Desc& desc) {
  const auto& value = message.*desc.member;
  if (is_default(value)) return {};
  std::expected<nlohmann::json, WriteError> member;
  std::string_view name;
  if constexpr (IsOneof<Desc>::value) {
    // Alternative 0 is the empty state, already skipped by the default check above, hence the
    // offset of one into the descriptor's member list.
    name = desc.members[value.index() - 1].json_name;
    member = std::visit(
        [](const auto& alternative) -> std::expected<nlohmann::json, WriteError> {
          if constexpr (std::is_same_v<std::decay_t<decltype(alternative)>, std::monostate>) {
            return nlohmann::json();
          } else {
            return message_to_value(alternative);
          }
        },
        value);
  } else {
    name = desc.json_name;
    member = field_to_value<typename Desc::Type, Desc::is_bytes>(value);
  }
  if (!member) return std::unexpected(member.error());
  object[std::string(name)] = std::move(*member);
  return {};
}

// Unlike the text writer, this drops the partly filled object on failure and returns only the
// error.
template <schema::Message M>
std::expected<nlohmann::json, WriteError> message_to_value(const M& message) {
  nlohmann::json object = nlohmann::json::object();
  std::expected<void, WriteError> result;
  std::apply(
      [&](const auto&... fields) { (void)((result = put_field(object, message, fields)) && ...); },
      schema::MessageInfo<M>::fields);
  if (!result) return std::unexpected(result.error());
  return object;
}

}  // namespace kiv::proto::detail
