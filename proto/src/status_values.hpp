#pragma once
// The status messages as in-memory JSON values for the command line's `--json` documents.

#include <cstdint>
#include <expected>
#include <string>

#include <nlohmann/json.hpp>

#include "proto/src/errors.hpp"
#include "proto/src/messages.hpp"

namespace kiv::proto {

std::expected<nlohmann::json, WriteError> daemon_status_to_value(
    const DaemonStatusResponse& status);
std::expected<nlohmann::json, WriteError> term_info_to_value(const TermInfo& term);
std::expected<nlohmann::json, WriteError> process_status_to_value(const ProcessStatus& process);
std::expected<nlohmann::json, WriteError> relay_status_to_value(const RelayStatus& relay);

/// The decimal text of `value`, "-" first when negative: how 64-bit integers travel in JSON.
std::string int64_to_string(std::int64_t value);

}  // namespace kiv::proto
