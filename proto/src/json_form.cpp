/*
 * Defines the four JSON-form operations as templates over any message type and instantiates them
 * explicitly for each message, so callers link against these definitions through the header.
 * Writing and value conversion hand the message to detail functions. Reading parses one message
 * through a json::Reader and then makes the reader finish. Call and Answer are rendered by
 * borrowing the oneof description of their frame.
 */
#include "proto/src/json_form.hpp"

#include <cctype>

#include "proto/src/debug_writer.hpp"
#include "proto/src/json_reader.hpp"
#include "proto/src/json_writer.hpp"
#include "proto/src/value_writer.hpp"

namespace kiv::proto {
namespace detail {

// Turns a snake_case name into UpperCamel. Each underscore is dropped and marks the next kept
// character as a word start, which is upper-cased; every other character is lower-cased. For
// example "term_list" and "TERM_LIST" both give "TermList", "__a" gives "A", and an empty input
// gives an empty string.
std::string upper_camel(std::string_view snake) {
  std::string out;
  bool start = true;
  for (const char c : snake) {
    if (c == '_') {
      start = true;
      continue;
    }
    // The cast to unsigned char keeps bytes above 0x7F out of the negative range, where
    // std::toupper and std::tolower have undefined behaviour.
    const auto byte = static_cast<unsigned char>(c);
    out.push_back(static_cast<char>(start ? std::toupper(byte) : std::tolower(byte)));
    start = false;
  }
  return out;
}

}  // namespace detail

template <class M>
std::expected<std::string, WriteError> write_json(const M& message) {
  std::string out;
  // On failure the partly built text is dropped and only the error is returned.
  if (auto ok = detail::write_message(out, message); !ok) return std::unexpected(ok.error());
  return out;
}

template <class M>
std::expected<M, ReadError> read_json(std::string_view text) {
  json::Reader reader(text);
  auto message = detail::read_message<M>(reader);
  if (!message) return message;
  // finish() runs only after a complete message was read; its failure replaces the parsed message.
  if (auto ok = reader.finish(); !ok) return std::unexpected(ok.error());
  return message;
}

template <class M>
std::expected<nlohmann::json, WriteError> to_value(const M& message) {
  return detail::message_to_value(message);
}

template <class M>
std::string debug_string(const M& message) {
  std::string out;
  detail::append_debug_message(out, message);
  return out;
}

namespace {

template <class Frame, class Group>
std::string debug_group(const Group& group) {
  // Index 0 is std::monostate, the no-member state, so an empty group never reaches the schema.
  if (group.index() == 0) return "None";
  std::string out;
  // The group's description is taken as the last element of the frame's fields tuple, which holds
  // for ClientFrame and DaemonFrame; it supplies the member names.
  detail::append_debug_member(out, std::get<std::tuple_size_v<decltype(schema::MessageInfo<Frame>::fields)> - 1>(
                                       schema::MessageInfo<Frame>::fields),
                              group);
  return out;
}

}  // namespace

std::string debug_string(const Answer& answer) { return debug_group<DaemonFrame>(answer); }
std::string debug_string(const Call& call) { return debug_group<ClientFrame>(call); }

// Every message gets the four operations.
#define KIV_INSTANTIATE(M)                                                            \
  template std::expected<std::string, WriteError> write_json<M>(const M&);           \
  template std::expected<M, ReadError> read_json<M>(std::string_view);               \
  template std::expected<nlohmann::json, WriteError> to_value<M>(const M&);          \
  template std::string debug_string<M>(const M&);

// Each message type needs a line here, or calls to its operations will not link, since the
// template bodies exist only in this file.
KIV_INSTANTIATE(ClientFrame)
KIV_INSTANTIATE(DaemonFrame)
KIV_INSTANTIATE(WireError)
KIV_INSTANTIATE(PortGrant)
KIV_INSTANTIATE(ProcessLimits)
KIV_INSTANTIATE(ProcessSpec)
KIV_INSTANTIATE(ProcessStatus)
KIV_INSTANTIATE(RelayStatus)
KIV_INSTANTIATE(TermSize)
KIV_INSTANTIATE(TermInfo)
KIV_INSTANTIATE(TermAttached)
KIV_INSTANTIATE(TermOutput)
KIV_INSTANTIATE(TermExit)
KIV_INSTANTIATE(HelloRequest)
KIV_INSTANTIATE(HelloResponse)
KIV_INSTANTIATE(ListPortsRequest)
KIV_INSTANTIATE(ListPortsResponse)
KIV_INSTANTIATE(SuperviseRequest)
KIV_INSTANTIATE(SuperviseResponse)
KIV_INSTANTIATE(RequestEffectRequest)
KIV_INSTANTIATE(RequestEffectResponse)
KIV_INSTANTIATE(DaemonStatusRequest)
KIV_INSTANTIATE(DaemonStatusResponse)
KIV_INSTANTIATE(ListProcessesRequest)
KIV_INSTANTIATE(ListProcessesResponse)
KIV_INSTANTIATE(ShutdownRequest)
KIV_INSTANTIATE(ShutdownResponse)
KIV_INSTANTIATE(TermCreateRequest)
KIV_INSTANTIATE(TermCreateResponse)
KIV_INSTANTIATE(TermListRequest)
KIV_INSTANTIATE(TermListResponse)
KIV_INSTANTIATE(TermAttachRequest)
KIV_INSTANTIATE(TermAttachResponse)
KIV_INSTANTIATE(TermDetachRequest)
KIV_INSTANTIATE(TermDetachResponse)
KIV_INSTANTIATE(TermInputRequest)
KIV_INSTANTIATE(TermInputResponse)
KIV_INSTANTIATE(TermResizeRequest)
KIV_INSTANTIATE(TermResizeResponse)
KIV_INSTANTIATE(TermKillRequest)
KIV_INSTANTIATE(TermKillResponse)

#undef KIV_INSTANTIATE

}  // namespace kiv::proto
