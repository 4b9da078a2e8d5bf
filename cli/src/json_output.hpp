#pragma once
// JSON documents of the command line: pretty, keys sorted, one per command.

#include <string>

#include <nlohmann/json.hpp>

namespace kiv::cli {

/// `value` indented by two blanks, keys in byte order, UTF-8 kept but C1 controls escaped
/// (\u0080-\u009f), then a newline. Every JSON document of the command line is made here.
std::string pretty_json(const nlohmann::json& value);

/// Writes `value` pretty on stdout; callers call it only in JSON mode.
void print_json(const nlohmann::json& value);

}  // namespace kiv::cli
