#pragma once
// The code words in which the wire, the hub routes and the command line name a failure, as one
// enumeration: a misspelt code is a compile error, not a word that reads as "internal".

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

namespace kiv::base {

/// Why an operation failed, as the protocol and the command line classify it.
enum class ErrorCode {
  kInvalidArgument,
  kNotFound,
  kAlreadyExists,
  kPermissionDenied,
  kUnauthenticated,
  kFailedPrecondition,
  kUnavailable,
  kUnimplemented,
  kInternal,
  kDataLoss,
  kMethodNotAllowed,  // relayed answers only
};

/// Each code with its lower-case word, the form every peer reads and writes.
inline constexpr std::array<std::pair<ErrorCode, std::string_view>, 11> kErrorCodeWords = {{
    {ErrorCode::kInvalidArgument, "invalid_argument"},
    {ErrorCode::kNotFound, "not_found"},
    {ErrorCode::kAlreadyExists, "already_exists"},
    {ErrorCode::kPermissionDenied, "permission_denied"},
    {ErrorCode::kUnauthenticated, "unauthenticated"},
    {ErrorCode::kFailedPrecondition, "failed_precondition"},
    {ErrorCode::kUnavailable, "unavailable"},
    {ErrorCode::kUnimplemented, "unimplemented"},
    {ErrorCode::kInternal, "internal"},
    {ErrorCode::kDataLoss, "data_loss"},
    {ErrorCode::kMethodNotAllowed, "method_not_allowed"},
}};

// The table is in the enumeration's order, so a code's word is found by its number.
static_assert([] {
  for (std::size_t i = 0; i < kErrorCodeWords.size(); ++i) {
    if (static_cast<std::size_t>(kErrorCodeWords[i].first) != i) return false;
  }
  return true;
}());

/// The code's word, such as "not_found".
constexpr std::string_view code_word(ErrorCode code) {
  return kErrorCodeWords[static_cast<std::size_t>(code)].second;
}

/// The code a word names (exact, lower case), or none for a word that is not one of ours.
constexpr std::optional<ErrorCode> code_from_word(std::string_view word) {
  for (const auto& [code, known] : kErrorCodeWords) {
    if (known == word) return code;
  }
  return std::nullopt;
}

}  // namespace kiv::base
