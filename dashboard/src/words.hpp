#pragma once
// The words and rows the dashboard shows for the daemon's values, in both of its modes.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "proto/src/messages.hpp"

namespace kiv::dashboard {

/// "running", "exited", or "unknown" for any other state.
std::string_view term_state_word(proto::TermState state);

/// "connecting", "connected", "reconnecting" or "refused"; "not paired" for no relay or any
/// other state.
std::string_view relay_word(const std::optional<proto::RelayStatus>& relay);

/// ID, TITLE, STATE, ATT, OUTPUT.
std::vector<std::string> terminal_table_headers();
/// One terminal's cells under terminal_table_headers, outside text made safe to show.
std::vector<std::string> terminal_table_row(const proto::TermInfo& term);

}  // namespace kiv::dashboard
