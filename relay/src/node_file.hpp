#pragma once
// node.json: this machine's identity towards the account's hub, and how it is read and written.

#include <array>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "json/src/error.hpp"
#include "platform/src/os_error.hpp"

namespace kiv::relay {

/// The stored pairing: which hub, and either a pending pair code or the issued credentials.
/// An empty field is an unset one.
struct NodeFile {
  std::string hub_url{};     // "hubUrl"
  std::string hub_id{};      // "hubId"
  std::string node_id{};     // "nodeId"
  std::string node_token{};  // "nodeToken"
  std::string pair_code{};   // "pairCode"
  std::string name{};        // "name": the node name to announce; empty lets the daemon choose
  bool operator==(const NodeFile&) const = default;
};

/// What a node file means for the hub link; one reading shared by the daemon and the commands.
enum class NodeFileState {
  kAbsent,          // no file, or one that cannot be read or parsed
  kPendingPairing,  // a hub and a pair code, no complete credentials
  kPaired,          // a hub, a node id and a node token
  kUnusable,        // readable, but without a hub or without anything to connect with
};

NodeFileState classify_node_file(const std::optional<NodeFile>& file);

/// The strict reader: one object (unknown keys skipped, a known key twice or a value that is not
/// a string refused) or an array of up to six strings in field order.
std::expected<NodeFile, kiv::json::Error> parse_node_file(std::string_view text);

/// The file's text: a pretty object with all six keys in field order, no final line break.
std::string serialize_node_file(const NodeFile& file);

/// The file at `path`, or none when it is missing, not a small regular file, or malformed.
std::optional<NodeFile> read_node_file(const std::string& path);

/// Replaces the file at `path` (private, through "<path>.tmp", under the file's lock).
std::expected<void, platform::OsError> write_node_file(const NodeFile& file,
                                                       const std::string& path);

/// Under the file's lock: reads the current file (none when absent or unreadable), lets `change`
/// decide the new content (none: leave the file alone) and writes it. True when written.
std::expected<bool, platform::OsError> update_node_file(
    const std::string& path,
    const std::function<std::optional<NodeFile>(const std::optional<NodeFile>&)>& change);

}  // namespace kiv::relay
