/*
 * Reading starts at read_message, which accepts only an object, enters it and hands off to
 * read_members. read_members looks each key up in the per-type KeyTable that key_table builds
 * once. It keeps a bit per slot to refuse duplicates, then dispatches through read_slot to
 * read_field by compile-time index. read_field handles a oneof member, an optional message or
 * Struct, or a plain value through read_value, which picks the scalar, enum, map or list reader by
 * type. Every reader peeks the kind before consuming, and errors take the Reader's position.
 */
#pragma once
// The strict reader of messages from their JSON form, driven by their descriptions (used by proto/
// and by relay/). Every refusal carries its exact text and the reader's position.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <string>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "base/src/base64.hpp"
#include "json/src/reader.hpp"
#include "proto/src/errors.hpp"
#include "proto/src/field_types.hpp"
#include "proto/src/well_known.hpp"

namespace kiv::proto::detail {

using json::Kind;
using json::Reader;

/// One key of a message's key list and the field (or oneof member) it names.
struct KeyEntry {
  // The text matched against object keys: a field's proto name or its JSON name.
  std::string_view key;
  std::string_view json_name;  // named by the duplicate-field error
  std::size_t slot = 0;        // position of the field (or oneof group) in the description
  std::size_t member = 0;      // variant index of a oneof member; 0 for a plain field
};

/// The key list of one message and the tail of its unknown-field error.
struct KeyTable {
  std::vector<KeyEntry> entries;
  std::string unknown_tail;  // ", expected ..." or ", there are no fields"

  // Scans linearly in table order, with the size comparison as a cheap early reject. An unknown
  // key gives null, and if two entries shared a key the first would win.
  const KeyEntry* find(std::string_view key) const {
    for (const KeyEntry& entry : entries) {
      if (entry.key.size() == key.size() && entry.key == key) return &entry;
    }
    return nullptr;
  }
};

KeyTable make_key_table(std::vector<KeyEntry> entries);

template <schema::Message M>
const KeyTable& key_table() {
  // Built once per message type on first use. Being a function-local static, its initialization is
  // thread-safe and the returned reference lasts for the program's lifetime.
  static const KeyTable table = [] {
    std::vector<KeyEntry> entries;
    std::size_t slot = 0;
    schema::for_each_field<M>([&](const auto& desc) {
      // A oneof takes one slot shared by all its members. Members are told apart by index i + 1,
      // matching the variant alternative that read_field fills with emplace<A + 1>, so 0 stays for
      // plain fields.
      if constexpr (IsOneof<std::decay_t<decltype(desc)>>::value) {
        for (std::size_t i = 0; i < desc.members.size(); ++i) {
          const auto& names = desc.members[i];
          entries.push_back({names.proto_name, names.json_name, slot, i + 1});
          // A second entry under the JSON name is added only when it differs, so either spelling
          // is accepted and both map to the same slot. A field given once under each name is
          // therefore caught as a duplicate.
          if (names.json_name != names.proto_name) {
            entries.push_back({names.json_name, names.json_name, slot, i + 1});
          }
        }
      } else {
        entries.push_back({desc.proto_name, desc.json_name, slot, 0});
        if (desc.json_name != desc.proto_name) {
          entries.push_back({desc.json_name, desc.json_name, slot, 0});
        }
      }
      // slot counts descriptions in for_each_field order, and read_slot uses it as the index into
      // MessageInfo<M>::fields.
      ++slot;
    });
    return make_key_table(std::move(entries));
  }();
  return table;
}

/// The refusal for a value of the wrong kind: scalars are read through first, arrays and objects
/// are refused at their opening bracket.
std::unexpected<ReadError> wrong_type(Reader& reader, Kind kind, std::string_view expected);

/// Reads a decimal integer text of type Int, refusing it with the integer parser's texts.
std::expected<std::int64_t, std::string> parse_signed(std::string_view text, std::int64_t min,
                                                      std::int64_t max);
std::expected<std::uint64_t, std::string> parse_unsigned(std::string_view text, std::uint64_t max);

// The single refusal for an integer field value that is neither a decimal string nor an in-range
// integer number.
inline constexpr std::string_view kUntagged =
    "data did not match any variant of untagged enum Content";

template <class Int>
std::expected<Int, ReadError> read_integer(Reader& reader) {
  using Limits = std::numeric_limits<Int>;
  auto kind = reader.peek();
  if (!kind) return std::unexpected(kind.error());
  if (*kind == Kind::kString) {
    auto text = reader.read_string();
    if (!text) return std::unexpected(text.error());
    if constexpr (std::is_signed_v<Int>) {
      auto value = parse_signed(*text, Limits::min(), Limits::max());
      if (!value) return std::unexpected(reader.error(value.error()));
      return static_cast<Int>(*value);
    } else {
      auto value = parse_unsigned(*text, Limits::max());
      if (!value) return std::unexpected(reader.error(value.error()));
      return static_cast<Int>(*value);
    }
  }
  if (*kind == Kind::kNumber) {
    auto number = reader.read_number();
    if (!number) return std::unexpected(number.error());
    // std::in_range compares across signedness without wrapping, so -1 is out of range for any
    // unsigned Int and 300 for any 8-bit type.
    if (const auto* i = std::get_if<std::int64_t>(&number->value)) {
      if (std::in_range<Int>(*i)) return static_cast<Int>(*i);
    } else if (const auto* u = std::get_if<std::uint64_t>(&number->value)) {
      if (std::in_range<Int>(*u)) return static_cast<Int>(*u);
    }
    return std::unexpected(reader.error(std::string(kUntagged)));
  }
  // Any other value is read whole before it is refused.
  if (auto ok = reader.skip_value(); !ok) return std::unexpected(ok.error());
  return std::unexpected(reader.error(std::string(kUntagged)));
}

/// "one of: [\"A\", \"B\"]": how enumeration value errors describe the enumeration.
std::string enum_expecting_text(std::span<const std::string_view> names);
/// "unknown variant `x`, expected one of `A`, `B`".
std::string unknown_variant(std::string_view text, std::span<const std::string_view> names);

// Accepts an enumerator's name as a string or its number as an integer. An unmatched name gives
// unknown_variant. An integer with no enumerator, including one held only as uint64, gives
// "invalid value". A non-integer number gives invalid_type.
template <ProtoEnum E>
std::expected<E, ReadError> read_enum(Reader& reader) {
  const auto& names = EnumInfo<E>::names;
  auto kind = reader.peek();
  if (!kind) return std::unexpected(kind.error());
  if (*kind == Kind::kString) {
    auto text = reader.read_string();
    if (!text) return std::unexpected(text.error());
    if (auto value = enum_from_name<E>(*text)) return *value;
    return std::unexpected(reader.error(unknown_variant(*text, names)));
  }
  if (*kind == Kind::kNumber) {
    auto number = reader.read_number();
    if (!number) return std::unexpected(number.error());
    if (number->is_integer()) {
      const auto* i = std::get_if<std::int64_t>(&number->value);
      if (i != nullptr) {
        if (auto value = enum_from_number<E>(*i)) return *value;
      }
      return std::unexpected(reader.error("invalid value: " + json::describe_number(*number) +
                                          ", expected " + enum_expecting_text(names)));
    }
    return std::unexpected(reader.error(
        json::invalid_type(json::describe_number(*number), enum_expecting_text(names))));
  }
  if (*kind == Kind::kArray || *kind == Kind::kObject) {
    // Like any value read without a type in mind, the container opens a nesting level.
    auto entered = *kind == Kind::kArray ? reader.begin_array() : reader.begin_object();
    if (!entered) return std::unexpected(entered.error());
    // Unlike wrong_type, the container has been opened when this error is raised.
    return std::unexpected(reader.error(json::invalid_type(
        *kind == Kind::kArray ? "sequence" : "map", enum_expecting_text(names))));
  }
  // Only null, true and false reach here.
  return wrong_type(reader, *kind, enum_expecting_text(names));
}

std::expected<std::string, ReadError> read_string(Reader& reader);
std::expected<bool, ReadError> read_bool(Reader& reader);
std::expected<Bytes, ReadError> read_bytes(Reader& reader);

template <schema::Message M>
std::expected<M, ReadError> read_message(Reader& reader);

/// Reads a JSON array, each element with `read_element`.
template <class T, class ReadElement>
std::expected<std::vector<T>, ReadError> read_list(Reader& reader, ReadElement read_element) {
  auto kind = reader.peek();
  if (!kind) return std::unexpected(kind.error());
  if (*kind != Kind::kArray) return wrong_type(reader, *kind, "a sequence");
  if (auto ok = reader.begin_array(); !ok) return std::unexpected(ok.error());
  std::vector<T> items;
  for (bool first = true;; first = false) {
    auto more = reader.next_element(first);
    if (!more) return std::unexpected(more.error());
    if (!*more) return items;
    auto item = read_element(reader);
    if (!item) return std::unexpected(item.error());
    items.push_back(std::move(*item));
  }
}

/// A JSON object whose member values are all strings; a later member replaces an earlier one.
inline std::expected<std::map<std::string, std::string>, ReadError> read_string_map(
    Reader& reader) {
  auto kind = reader.peek();
  if (!kind) return std::unexpected(kind.error());
  if (*kind != Kind::kObject) return wrong_type(reader, *kind, "a map");
  if (auto ok = reader.begin_object(); !ok) return std::unexpected(ok.error());
  std::map<std::string, std::string> items;
  for (bool first = true;; first = false) {
    auto more = reader.next_member(first);
    if (!more) return std::unexpected(more.error());
    if (!*more) return items;
    auto key = reader.read_key();
    if (!key) return std::unexpected(key.error());
    std::string name(*key);
    if (auto ok = reader.read_colon(); !ok) return std::unexpected(ok.error());
    auto item = read_string(reader);
    if (!item) return std::unexpected(item.error());
    items.insert_or_assign(std::move(name), std::move(*item));
  }
}

/// A message field or oneof member: null leaves it unset.
template <schema::Message M>
std::expected<std::optional<M>, ReadError> read_optional_message(Reader& reader) {
  auto kind = reader.peek();
  if (!kind) return std::unexpected(kind.error());
  // The null token is consumed before the empty optional is returned, so the reader moves past the
  // value either way.
  if (*kind == Kind::kNull) {
    if (auto ok = reader.read_literal(*kind); !ok) return std::unexpected(ok.error());
    return std::optional<M>();
  }
  auto message = read_message<M>(reader);
  if (!message) return std::unexpected(message.error());
  return std::optional<M>(std::move(*message));
}

// kBytes routes a bytes field to base64 decoding before any type test. bool is tested before the
// integral branch because bool is itself integral. The final branch takes T to be a vector of
// messages.
template <class T, bool kBytes>
std::expected<T, ReadError> read_value(Reader& reader) {
  if constexpr (kBytes) {
    return read_bytes(reader);
  } else if constexpr (std::is_same_v<T, std::string>) {
    return read_string(reader);
  } else if constexpr (std::is_same_v<T, bool>) {
    return read_bool(reader);
  } else if constexpr (std::is_integral_v<T>) {
    return read_integer<T>(reader);
  } else if constexpr (ProtoEnum<T>) {
    return read_enum<T>(reader);
  } else if constexpr (IsMap<T>::value) {
    return read_string_map(reader);
  } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
    return read_list<std::string>(reader, read_string);
  } else {
    using Element = typename T::value_type;
    return read_list<Element>(reader, read_message<Element>);
  }
}

/// Reads the value of one field into `message`; gives whether its slot is now filled (a null
/// message, Struct or oneof member leaves it empty).
template <class M, class Desc>
std::expected<bool, ReadError> read_field(Reader& reader, M& message, const Desc& desc,
                                          std::size_t member) {
  auto& target = message.*desc.member;
  using T = typename Desc::Type;
  if constexpr (IsOneof<Desc>::value) {
    // Only the lambda whose A + 1 equals member runs; || stops the fold at the first match.
    std::expected<bool, ReadError> result = false;
    [&]<std::size_t... A>(std::index_sequence<A...>) {
      (void)((member == A + 1 ? (
                                    result = [&]() -> std::expected<bool, ReadError> {
                                      using Alternative = std::variant_alternative_t<A + 1, T>;
                                      auto value = read_optional_message<Alternative>(reader);
                                      if (!value) return std::unexpected(value.error());
                                      // A null member leaves the variant as it was and reports the
                                      // slot unfilled.
                                      if (!*value) return false;
                                      target.template emplace<A + 1>(std::move(**value));
                                      return true;
                                    }(),
                                    true)
                              : false) ||
             ...);
    }
    (std::make_index_sequence<std::variant_size_v<T> - 1>());
    return result;
  } else if constexpr (std::is_same_v<T, std::optional<Struct>>) {
    auto value = read_optional_struct(reader);
    if (!value) return std::unexpected(value.error());
    target = std::move(*value);
    // A null Struct clears target and leaves the slot unfilled.
    return target.has_value();
  } else if constexpr (IsOptional<T>::value) {
    auto value = read_optional_message<typename T::value_type>(reader);
    if (!value) return std::unexpected(value.error());
    target = std::move(*value);
    return target.has_value();
  } else {
    auto value = read_value<T, Desc::is_bytes>(reader);
    if (!value) return std::unexpected(value.error());
    target = std::move(*value);
    // A plain value always counts as filling its slot.
    return true;
  }
}

// Turns the runtime slot number into a compile-time index, so read_field is instantiated with that
// field's own description type. result stays false if no index matches.
template <schema::Message M>
std::expected<bool, ReadError> read_slot(Reader& reader, M& message, const KeyEntry& entry) {
  std::expected<bool, ReadError> result = false;
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (void)((entry.slot == I
                ? (result = read_field(reader, message, std::get<I>(schema::MessageInfo<M>::fields),
                                       entry.member),
                   true)
                : false) ||
           ...);
  }
  (std::make_index_sequence<std::tuple_size_v<decltype(schema::MessageInfo<M>::fields)>>());
  return result;
}

/// Reads the members of an object whose "{" was consumed.
template <schema::Message M>
std::expected<M, ReadError> read_members(Reader& reader) {
  const KeyTable& table = key_table<M>();
  // Fields absent from the object keep the value-initialized defaults of M.
  M message{};
  std::uint64_t filled = 0;  // one bit per slot
  for (bool first = true;; first = false) {
    auto more = reader.next_member(first);
    if (!more) return std::unexpected(more.error());
    if (!*more) return message;
    auto key = reader.read_key();
    if (!key) return std::unexpected(key.error());
    const KeyEntry* entry = table.find(*key);
    if (entry == nullptr) {
      std::string text = "unknown field `";
      text.append(*key);
      text.push_back('`');
      text.append(table.unknown_tail);
      // For example, "unknown field `x`, expected `a` or `b`".
      return std::unexpected(reader.error(std::move(text)));
    }
    const std::uint64_t bit = std::uint64_t{1} << entry->slot;
    // A bit is set only when read_slot reports the slot filled. So {"m": null, "m": {}} is
    // accepted, while a value given twice is refused under its JSON name.
    if ((filled & bit) != 0) {
      return std::unexpected(
          reader.error("duplicate field `" + std::string(entry->json_name) + "`"));
    }
    if (auto ok = reader.read_colon(); !ok) return std::unexpected(ok.error());
    auto stored = read_slot(reader, message, *entry);
    if (!stored) return std::unexpected(stored.error());
    if (*stored) filled |= bit;
  }
}

template <schema::Message M>
std::expected<M, ReadError> read_message(Reader& reader) {
  auto kind = reader.peek();
  if (!kind) return std::unexpected(kind.error());
  if (*kind == Kind::kObject) {
    if (auto ok = reader.begin_object(); !ok) return std::unexpected(ok.error());
    return read_members<M>(reader);
  }
  if (*kind == Kind::kArray) {
    if (auto ok = reader.begin_array(); !ok) return std::unexpected(ok.error());
    // An array is entered before it is refused, as in read_enum.
    return std::unexpected(reader.error(json::invalid_type("sequence", expecting_text<M>())));
  }
  return wrong_type(reader, *kind, expecting_text<M>());
}

}  // namespace kiv::proto::detail
