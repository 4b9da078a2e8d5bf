#pragma once
// The daemon's status snapshot and the JSON documents of its status and terminals.

#include <expected>
#include <memory>
#include <span>
#include <string>

#include <nlohmann/json.hpp>

#include "base/src/watch.hpp"
#include "demon/src/relay.hpp"
#include "proto/src/messages.hpp"

namespace kiv::demon {

struct Daemon;

/// The hub link as the daemon reports it: the relay's last published value, or unpaired
/// since the daemon's start when no relay runs.
proto::RelayStatus relay_status(Daemon& daemon);

/// Stores the relay's status watch in the daemon, replacing an earlier one.
void set_relay_source(Daemon& daemon, std::shared_ptr<const base::Watch<RelayLinkStatus>> source);

/// Version, protocol, process, endpoint, hub link, terminal count and supervised processes.
proto::DaemonStatusResponse daemon_status(Daemon& daemon);

/// The "/v1/status" document: the status's fields by JSON name, defaults left out, keys
/// sorted; "Invalid variant {}" for an enumeration value out of range.
std::expected<nlohmann::json, std::string> status_to_json(const proto::DaemonStatusResponse& status);

/// The "/v1/terms" document: {"terms": [...]}, or {} when there is no terminal.
std::expected<nlohmann::json, std::string> terms_to_json(std::span<const proto::TermInfo> terms);

}  // namespace kiv::demon
