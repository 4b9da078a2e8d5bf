/*
 * Builds message instances with every field set, for the round-trip tests. populated() walks a
 * message's field descriptions and asks sample_value() for each field's value; sample_value()
 * calls back into populated() for nested messages, optional messages and repeated messages, which
 * is why populated() is declared before it. For a oneof, only the alternative chosen by `member`
 * is set. sample_struct() supplies the one Struct value, with every kind of Value nested inside
 * it.
 */
#pragma once
// Test helpers: fully populated instances of every message, built from the descriptions.

#include <cstdint>
#include <limits>
#include <string>
#include <tuple>
#include <variant>

#include "proto/src/field_types.hpp"
#include "proto/src/messages.hpp"

namespace kiv::proto::testing {

/// A Struct holding every kind of value, nested.
inline Struct sample_struct() {
  Struct inner;
  inner.fields["deep"] = Value{std::string("x\ny")};
  ListValue list;
  list.values = {Value{1.5}, Value{}, Value{false}, Value{Boxed<Struct>(inner)}};
  Struct s;
  s.fields["n"] = Value{3.0};
  s.fields["neg"] = Value{-0.0};
  s.fields["big"] = Value{1e300};
  s.fields["t"] = Value{true};
  s.fields["null"] = Value{};
  s.fields["text"] = Value{std::string("é\"\\")};
  s.fields["list"] = Value{Boxed<ListValue>(list)};
  s.fields["obj"] = Value{Boxed<Struct>(inner)};
  return s;
}

template <schema::Message M>
M populated(std::size_t member = 1);

/// A non-default value of every field type; `member` picks the oneof member to set.
template <class T, bool kBytes>
T sample_value() {
  if constexpr (kBytes) {
    // The length is given explicitly because the literal holds a NUL byte, and the string would
    // otherwise end at that first byte.
    return std::string("\0\xff hi\x7f", 6);
  } else if constexpr (std::is_same_v<T, std::string>) {
    return "text \"q\" \\ \x01 é";
  } else if constexpr (std::is_same_v<T, bool>) {
    return true;
  } else if constexpr (std::is_same_v<T, std::int32_t>) {
    // Each integer type gets the extreme of its range, which exercises the widest text forms, such
    // as a 64-bit value written as a quoted string.
    return std::numeric_limits<std::int32_t>::min();
  } else if constexpr (std::is_same_v<T, std::uint32_t>) {
    return std::numeric_limits<std::uint32_t>::max();
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    return std::numeric_limits<std::int64_t>::min();
  } else if constexpr (std::is_same_v<T, std::uint64_t>) {
    return std::numeric_limits<std::uint64_t>::max();
  } else if constexpr (ProtoEnum<T>) {
    // Uses the enum value whose number is the last index of names, so it is nonzero whenever more
    // than one name is listed.
    return static_cast<T>(EnumInfo<T>::names.size() - 1);
  } else if constexpr (std::is_same_v<T, std::optional<Struct>>) {
    // This branch must come before the general optional branch below, which would otherwise take
    // std::optional<Struct> and call populated<Struct>().
    return sample_struct();
  } else if constexpr (detail::IsOptional<T>::value) {
    return populated<typename T::value_type>();
  } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
    return {"a", "", "c d"};
  } else {
    using Element = typename T::value_type;
    // A repeated message holds one populated element and one default element, so empty entries
    // inside lists are exercised as well.
    return {populated<Element>(), Element{}};
  }
}

template <schema::Message M>
M populated(std::size_t member) {
  M message{};
  schema::for_each_field<M>([&](const auto& desc) {
    using Desc = std::decay_t<decltype(desc)>;
    auto& target = message.*desc.member;
    if constexpr (detail::IsOneof<Desc>::value) {
      using V = typename Desc::Type;
      // Folds over alternatives 1 to size-1 and emplaces only the one where member == A+1. For a
      // four-alternative variant the sequence is 0,1,2, and member 2 sets alternative 2. A member
      // of 0, or one past the end, leaves the oneof empty. The ", 0" gives both arms of the
      // conditional the type int.
      [&]<std::size_t... A>(std::index_sequence<A...>) {
        ((member == A + 1
              ? (target.template emplace<A + 1>(populated<std::variant_alternative_t<A + 1, V>>()),
                 0)
              : 0),
         ...);
      }
      (std::make_index_sequence<std::variant_size_v<V> - 1>());
    } else {
      // Desc::is_bytes picks the byte sample for bytes fields, which share std::string with text
      // fields.
      target = sample_value<typename Desc::Type, Desc::is_bytes>();
    }
  });
  return message;
}

}  // namespace kiv::proto::testing
