/*
 * Turns daemon enums into the words the dashboard shows and builds the terminal table's rows.
 * terminal_table_row must give one cell per header, in the same order as terminal_table_headers,
 * so the two change together.
 */
#include "dashboard/src/words.hpp"

#include "base/src/display_formats.hpp"
#include "console/src/display_text.hpp"

namespace kiv::dashboard {

std::string_view term_state_word(proto::TermState state) {
  switch (state) {
    case proto::TermState::kRunning: return "running";
    case proto::TermState::kExited: return "exited";
    default: return "unknown";
  }
}

std::string_view relay_word(const std::optional<proto::RelayStatus>& relay) {
  if (!relay) return "not paired";
  switch (relay->state) {
    case proto::RelayState::kConnecting: return "connecting";
    case proto::RelayState::kConnected: return "connected";
    case proto::RelayState::kBackoff: return "reconnecting";
    case proto::RelayState::kRefused: return "refused";
    // Relay states not listed above read the same as having no relay at all.
    default: return "not paired";
  }
}

std::vector<std::string> terminal_table_headers() {
  return {"ID", "TITLE", "STATE", "ATT", "OUTPUT"};
}

// The id and title come from the daemon, so they pass through display_text before reaching a cell.
// output_end is shown through format_size: 5 << 20 bytes appears as "5.0 MB" in the draw tests.
std::vector<std::string> terminal_table_row(const proto::TermInfo& term) {
  return {console::display_text(term.id), console::display_text(term.title),
          std::string(term_state_word(term.state)), std::to_string(term.attached),
          base::format_size(term.output_end)};
}

}  // namespace kiv::dashboard
