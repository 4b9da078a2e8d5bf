#pragma once
// One line that says who a principal of the gateway is, for people.

#include <string>

#include <nlohmann/json.hpp>

namespace kiv::account {

/// "the {role}" or "member {id}", followed by " of account {account}" when it names one; the
/// id and account shortened by `ellipsize`. A principal that is not an object names nothing.
std::string describe_principal(const nlohmann::json& principal);

/// A string value, or "?" for anything else; past 10 characters (code points), its first 8
/// and "…".
std::string ellipsize(const nlohmann::json& value);

}  // namespace kiv::account
