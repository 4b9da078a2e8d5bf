#pragma once
// The value names of the kiv.harness.v1 enumerations and the conversions name <-> number.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "proto/src/messages.hpp"

namespace kiv::proto {

/// The declared values of one enumeration: full value names, numbered by position from 0.
template <class E>
struct EnumInfo;

template <>
struct EnumInfo<ClientKind> {
  static constexpr std::string_view prefix = "CLIENT_KIND_";
  static constexpr std::array<std::string_view, 5> names = {
      "CLIENT_KIND_UNSPECIFIED", "CLIENT_KIND_VYR", "CLIENT_KIND_DESKTOP", "CLIENT_KIND_CLI",
      "CLIENT_KIND_PROCESS"};
};

template <>
struct EnumInfo<EffectVerdict> {
  static constexpr std::string_view prefix = "EFFECT_VERDICT_";
  static constexpr std::array<std::string_view, 4> names = {
      "EFFECT_VERDICT_UNSPECIFIED", "EFFECT_VERDICT_DONE", "EFFECT_VERDICT_CONFIRMATION_REQUIRED",
      "EFFECT_VERDICT_DENIED"};
};

template <>
struct EnumInfo<ProcessState> {
  static constexpr std::string_view prefix = "PROCESS_STATE_";
  static constexpr std::array<std::string_view, 6> names = {
      "PROCESS_STATE_UNSPECIFIED", "PROCESS_STATE_STARTING", "PROCESS_STATE_RUNNING",
      "PROCESS_STATE_BACKOFF",     "PROCESS_STATE_STOPPED",  "PROCESS_STATE_FAILED"};
};

template <>
struct EnumInfo<RelayState> {
  static constexpr std::string_view prefix = "RELAY_STATE_";
  static constexpr std::array<std::string_view, 6> names = {
      "RELAY_STATE_UNSPECIFIED", "RELAY_STATE_UNPAIRED", "RELAY_STATE_CONNECTING",
      "RELAY_STATE_CONNECTED",   "RELAY_STATE_BACKOFF",  "RELAY_STATE_REFUSED"};
};

template <>
struct EnumInfo<SuperviseAction> {
  static constexpr std::string_view prefix = "SUPERVISE_ACTION_";
  static constexpr std::array<std::string_view, 5> names = {
      "SUPERVISE_ACTION_UNSPECIFIED", "SUPERVISE_ACTION_START", "SUPERVISE_ACTION_STOP",
      "SUPERVISE_ACTION_RESTART", "SUPERVISE_ACTION_STATUS"};
};

template <>
struct EnumInfo<TermState> {
  static constexpr std::string_view prefix = "TERM_STATE_";
  static constexpr std::array<std::string_view, 3> names = {
      "TERM_STATE_UNSPECIFIED", "TERM_STATE_RUNNING", "TERM_STATE_EXITED"};
};

/// Whether `E` is one of the protocol's enumerations.
template <class E>
concept ProtoEnum = requires {
  EnumInfo<E>::names;
};

/// The stored number of an enumeration value (any int32, declared or not).
template <ProtoEnum E>
constexpr std::int32_t enum_number(E value) {
  return static_cast<std::int32_t>(value);
}

/// Whether the number stored in `value` is one that the enumeration declares.
template <ProtoEnum E>
constexpr bool enum_is_declared(E value) {
  const std::int32_t n = enum_number(value);
  return n >= 0 && static_cast<std::size_t>(n) < EnumInfo<E>::names.size();
}

/// The full value name ("TERM_STATE_RUNNING"), or an empty text for an undeclared number.
template <ProtoEnum E>
constexpr std::string_view enum_name(E value) {
  return enum_is_declared(value) ? EnumInfo<E>::names[static_cast<std::size_t>(enum_number(value))]
                                 : std::string_view();
}

/// The value of a full value name (exact, case-sensitive), or none.
template <ProtoEnum E>
constexpr std::optional<E> enum_from_name(std::string_view name) {
  const auto& names = EnumInfo<E>::names;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return static_cast<E>(i);
  }
  return std::nullopt;
}

/// The value of a stored number, or none when the enumeration does not declare it.
template <ProtoEnum E>
constexpr std::optional<E> enum_from_number(std::int64_t number) {
  if (number < 0 || static_cast<std::size_t>(number) >= EnumInfo<E>::names.size()) {
    return std::nullopt;
  }
  return static_cast<E>(number);
}

}  // namespace kiv::proto
