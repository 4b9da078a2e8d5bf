#pragma once
// How a daemon status answer is shown: its JSON document and the relay's painted state.

#include <string>

#include <nlohmann/json.hpp>

#include "proto/src/messages.hpp"

namespace kiv::cli {

/// The status in its protocol JSON form; null when it cannot be converted.
nlohmann::json status_document(const proto::DaemonStatusResponse& status);

/// "not paired (kiv node pair)", "connecting", "connected <hub>", "reconnecting <error>" or
/// "refused <error>", painted.
std::string relay_state_word(const proto::DaemonStatusResponse& status);

}  // namespace kiv::cli
