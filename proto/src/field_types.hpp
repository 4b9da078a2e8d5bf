#pragma once
// Compile-time questions about field types that the JSON form's templates ask.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "proto/src/enums.hpp"
#include "proto/src/schema.hpp"

namespace kiv::proto::detail {

/// Whether T is a message or Struct field that may be unset.
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

/// Whether T is a repeated field.
template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};

/// Whether T is a map field (text keys and values).
template <class T>
struct IsMap : std::false_type {};
template <>
struct IsMap<std::map<std::string, std::string>> : std::true_type {};

/// Whether T describes a oneof group rather than a plain field.
template <class T>
struct IsOneof : std::false_type {};
template <class M, class V>
struct IsOneof<schema::Oneof<M, V>> : std::true_type {};

/// 32-bit integers are written as JSON numbers, 64-bit ones as decimal strings.
template <class T>
concept Int32 = std::is_same_v<T, std::int32_t> || std::is_same_v<T, std::uint32_t>;
template <class T>
concept Int64 = std::is_same_v<T, std::int64_t> || std::is_same_v<T, std::uint64_t>;

/// Whether a plain field holds its default and is therefore left out.
template <class T>
bool is_default(const T& value) {
  if constexpr (std::is_same_v<T, bool>) {
    return !value;
  } else if constexpr (ProtoEnum<T>) {
    return enum_number(value) == 0;
  } else if constexpr (std::is_arithmetic_v<T>) {
    return value == 0;
  } else if constexpr (IsOptional<T>::value) {
    return !value.has_value();
  } else if constexpr (IsVector<T>::value || IsMap<T>::value || std::is_same_v<T, std::string>) {
    return value.empty();
  } else {
    return value.index() == 0;  // a oneof with no member
  }
}

/// The package of message `M`: its description's `package` when it names one, else kPackage.
template <schema::Message M>
constexpr std::string_view package_of() {
  if constexpr (requires { schema::MessageInfo<M>::package; }) {
    return schema::MessageInfo<M>::package;
  } else {
    return schema::kPackage;
  }
}

/// "struct kiv.harness.v1.TermSize": how errors describe a message type.
template <schema::Message M>
std::string expecting_text() {
  std::string text = "struct ";
  text.append(package_of<M>());
  text.push_back('.');
  text.append(schema::MessageInfo<M>::name);
  return text;
}

}  // namespace kiv::proto::detail
