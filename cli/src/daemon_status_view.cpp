/*
 * Turns a daemon status answer into what status commands show. status_document gives its protocol
 * JSON form. relay_state_word picks one painted phrase from the relay state, and appends the hub
 * address or the last error, with control characters stripped, where the state calls for it.
 */
#include "cli/src/daemon_status_view.hpp"

#include "cli/src/formats.hpp"
#include "cli/src/style.hpp"
#include "proto/src/json_form.hpp"

namespace kiv::cli {

nlohmann::json status_document(const proto::DaemonStatusResponse& status) {
  auto value = proto::to_value(status);
  // A failed conversion yields a null JSON value rather than an error, so the caller always has
  // something to print.
  return value ? std::move(*value) : nlohmann::json();
}

std::string relay_state_word(const proto::DaemonStatusResponse& status) {
  // A status without a relay part counts as unspecified, which lands in the default branch below.
  const proto::RelayState state =
      status.relay ? status.relay->state : proto::RelayState::kUnspecified;
  // Hub URLs and errors come from outside: no control characters reach the console.
  const std::string hub = status.relay ? strip_controls(status.relay->hub_url) : "";
  const std::string error = status.relay ? strip_controls(status.relay->last_error) : "";
  switch (state) {
    case proto::RelayState::kConnecting: return paint(kWarningStyle, "connecting");
    case proto::RelayState::kConnected:
      return paint(kOkStyle, "connected") + " " + paint(kDimmed, hub);
    case proto::RelayState::kBackoff:
      return paint(kWarningStyle, "reconnecting") + " " + paint(kDimmed, error);
    case proto::RelayState::kRefused:
      return paint(kErrorStyle, "refused") + " " + paint(kDimmed, error);
    // Any state not listed above, unspecified included, reads as not paired, with the pairing
    // command as a hint.
    default: return paint(kDimmed, "not paired") + " " + paint(kDimmed, "(kiv node pair)");
  }
}

}  // namespace kiv::cli
