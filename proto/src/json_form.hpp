#pragma once
// The JSON form of every kiv.harness.v1 message: compact writing, strict reading, in-memory
// values and the diagnostic rendering.
//
//   auto line = write_json(frame);             // {"id":"7","termList":{"sessionId":"s_..."}}
//   write_json(frame, buffer);                  // the same text, into a buffer used again
//   auto frame = read_json<ClientFrame>(line);  // error: ReadError::text() with its position
//
// The templates are instantiated for the messages of messages.hpp (ClientFrame, DaemonFrame and
// every message nested in them).

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "proto/src/enums.hpp"
#include "proto/src/errors.hpp"
#include "proto/src/messages.hpp"

namespace kiv::proto {

/// The compact JSON text of `message`: JSON names in declaration order, defaults left out.
template <class M>
std::expected<std::string, WriteError> write_json(const M& message);

/// The same text written into `out`, which it replaces; `out` keeps its room, so a writer that
/// passes the same buffer each time allocates nothing once it has grown to its frames' size.
/// On failure `out` is left empty.
template <class M>
std::expected<void, WriteError> write_json(const M& message, std::string& out);

/// Reads one message from `text`, which must hold that one JSON object and white space only.
template <class M>
std::expected<M, ReadError> read_json(std::string_view text);

/// `message` as an in-memory JSON object (members ordered by key), with the text's value forms.
template <class M>
std::expected<nlohmann::json, WriteError> to_value(const M& message);

/// The diagnostic rendering, e.g. `TermSize { cols: 80, rows: 24 }`.
template <class M>
std::string debug_string(const M& message);

/// The answer of a daemon frame as `TermList(TermListResponse { terms: [] })`; "None" when empty.
std::string debug_string(const Answer& answer);

/// The request of a client frame as `Hello(HelloRequest { ... })`; "None" when empty.
std::string debug_string(const Call& call);

}  // namespace kiv::proto
