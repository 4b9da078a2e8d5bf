/*
 * Renders a message as its name followed by " { field: value, ... }", walking the compile-time
 * field descriptions of MessageInfo. Each plain field goes through append_debug_value, which picks
 * a rendering by type and recurses into nested messages. Oneof fields go through
 * append_debug_member, which names the member set from the group's description.
 */
#pragma once
// The diagnostic rendering of messages in record style (internal to proto/):
// TermSize { cols: 80, rows: 24 }, Some(...)/None for optional fields, enum short names.

#include <string>
#include <tuple>
#include <variant>

#include "json/src/text_out.hpp"
#include "proto/src/field_types.hpp"
#include "proto/src/well_known.hpp"

namespace kiv::proto::detail {

/// "list_ports" -> "ListPorts", "CONFIRMATION_REQUIRED" -> "ConfirmationRequired".
std::string upper_camel(std::string_view snake);

// Declared ahead because append_debug_value and append_debug_message call each other for nested
// messages.
template <schema::Message M>
void append_debug_message(std::string& out, const M& message);

// kBytes comes from the field description and selects per-byte decimal numbers; the cast to
// unsigned char makes bytes 0x01 and 0xff print as [1, 255] rather than a negative number.
template <class T, bool kBytes = false>
void append_debug_value(std::string& out, const T& value) {
  if constexpr (kBytes) {
    out.push_back('[');
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (i != 0) out.append(", ");
      out.append(std::to_string(static_cast<unsigned char>(value[i])));
    }
    out.push_back(']');
  } else if constexpr (std::is_same_v<T, std::string>) {
    json::append_debug_string(out, value);
  } else if constexpr (std::is_same_v<T, bool>) {
    out.append(value ? "true" : "false");
  } else if constexpr (std::is_integral_v<T>) {
    out.append(std::to_string(value));
  } else if constexpr (ProtoEnum<T>) {
    // A declared value loses its prefix and turns to upper camel (TERM_STATE_RUNNING gives
    // Running); an undeclared number such as 7 prints as 7.
    if (enum_is_declared(value)) {
      out.append(upper_camel(enum_name(value).substr(EnumInfo<T>::prefix.size())));
    } else {
      out.append(std::to_string(enum_number(value)));
    }
  } else if constexpr (IsOptional<T>::value) {
    if (!value) {
      out.append("None");
      return;
    }
    out.append("Some(");
    // An optional Struct has its own renderer; any other optional holds a message.
    if constexpr (std::is_same_v<T, std::optional<Struct>>) {
      append_debug_struct(out, *value);
    } else {
      append_debug_message(out, *value);
    }
    out.push_back(')');
  } else if constexpr (IsVector<T>::value) {
    out.push_back('[');
    bool first = true;
    for (const auto& item : value) {
      if (!first) out.append(", ");
      first = false;
      append_debug_value(out, item);
    }
    out.push_back(']');
  } else {
    append_debug_message(out, value);
  }
}

/// A oneof's member as Name(Message { ... }); the group's names come from `desc`.
template <class Desc, class V>
void append_debug_member(std::string& out, const Desc& desc, const V& value) {
  // Index 0 is the empty monostate, so member i sits at desc.members[i - 1]; the empty case
  // appends nothing, and callers print None for it first.
  std::visit(
      [&](const auto& member) {
        if constexpr (!std::is_same_v<std::decay_t<decltype(member)>, std::monostate>) {
          out.append(upper_camel(desc.members[value.index() - 1].proto_name));
          out.push_back('(');
          append_debug_message(out, member);
          out.push_back(')');
        }
      },
      value);
}

template <schema::Message M>
void append_debug_message(std::string& out, const M& message) {
  // A message with no fields prints its name alone, with no braces.
  out.append(schema::MessageInfo<M>::name);
  constexpr auto& fields = schema::MessageInfo<M>::fields;
  if constexpr (std::tuple_size_v<std::decay_t<decltype(fields)>> != 0) {
    out.append(" { ");
    bool first = true;
    std::apply(
        [&](const auto&... descs) {
          auto one = [&](const auto& desc) {
            if (!first) out.append(", ");
            first = false;
            out.append(desc.proto_name);
            out.append(": ");
            const auto& value = message.*desc.member;
            // A oneof field prints None when empty, else Some(Member(Message { ... })).
            if constexpr (IsOneof<std::decay_t<decltype(desc)>>::value) {
              if (value.index() == 0) {
                out.append("None");
              } else {
                out.append("Some(");
                append_debug_member(out, desc, value);
                out.push_back(')');
              }
            } else {
              using Desc = std::decay_t<decltype(desc)>;
              append_debug_value<typename Desc::Type, Desc::is_bytes>(out, value);
            }
          };
          (one(descs), ...);
        },
        fields);
    out.append(" }");
  }
}

}  // namespace kiv::proto::detail
