#pragma once
// session.json: the record of this machine's sign-in, its reader and its writer.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/src/os_error.hpp"

namespace kiv::account {

/// The machine's sign-in as login stored it; holds the credential in the clear, so the file is
/// readable by its owner only. Fields are written in this order.
struct SessionFile {
  std::string gateway;            // base URL of the sign-in, without trailing "/"
  std::string via;                // "session" (e-mail link, cookie) or "device" (device token)
  std::string credential;         // the session cookie's value or the device token
  nlohmann::json principal;       // the gateway's "principal" at sign-in; null when it sent none
  std::int64_t expires_at = 0;    // "expiresAt": the gateway's own unit; 0 when unknown
  std::int64_t signed_in_at = 0;  // "signedInAt": Unix milliseconds
  bool operator==(const SessionFile&) const = default;
};

/// `record` as the file holds it: pretty JSON in field order, no final line break.
std::string serialize_session_file(const SessionFile& record);

/// The record in `text`, or nothing when it is not exactly one object (or array in field
/// order) of the record's shape: texts as strings, the two times as 64-bit integers, no key
/// twice. Unknown keys are ignored; missing ones take their defaults.
std::optional<SessionFile> parse_session_file(std::string_view text);

/// What keeps a record from reading back once written.
enum class Unstorable {
  kTooLarge,  // the file would be over the limit of home files (1 MiB)
  kTooDeep,   // inside the file's own object, the principal nests deeper than the reader goes
};

/// Nothing when `record`, written, reads back; else why it would not.
std::optional<Unstorable> check_storable(const SessionFile& record);

/// The record at `path`; nothing when it is missing, not a regular file, too large, or
/// unusable. Nothing is reported: callers treat it as "not signed in".
std::optional<SessionFile> read_session_file(const std::string& path);

/// Replaces the file at `path` whole (its ".json.tmp" sibling first, owner-only, then renamed),
/// under the file's lock.
std::expected<void, platform::OsError> write_session_file(const SessionFile& record,
                                                          const std::string& path);

}  // namespace kiv::account
