/*
 * Describes each protocol message at compile time as a tuple of field descriptors, so generic code
 * can walk a message without per-type code. A Field pairs the proto and JSON names with a pointer
 * to member. A Oneof pairs a group name with a std::variant member and the names of its
 * alternatives after std::monostate. MessageInfo specialisations hold these tuples: for_each_field
 * visits one message's descriptors in order, and for_each_message visits every type listed in
 * KIV_PROTO_MESSAGES. The frames' oneof names come from CallInfo, so the call table alone decides
 * the order and names of calls and answers.
 */
#pragma once
// One declarative description per kiv.harness.v1 message: its name and its fields in declaration
// order, each with its proto name, JSON name and member. The JSON writer and reader, the in-memory
// values and the diagnostic rendering are all driven by these tables.

#include <array>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>

#include "proto/src/message_list.hpp"
#include "proto/src/messages.hpp"

namespace kiv::proto::schema {

/// One plain field: a member of `M` of type `T`. `kBytes` marks a std::string holding octets.
template <class M, class T, bool kBytes = false>
struct Field {
  using Type = T;
  // Bytes is the same type as std::string, so this flag is the only thing that tells an octet
  // field from a text field; only bytes_field sets it.
  static constexpr bool is_bytes = kBytes;
  std::string_view proto_name;
  std::string_view json_name;
  // Accessed as message.*member. T is the member's full type, e.g. std::optional<TermSize> or
  // std::vector<std::string>, not the element type.
  T M::*member;
};

/// The names of one member of a oneof group.
struct MemberName {
  std::string_view proto_name;
  // Within a oneof these name one alternative, e.g. "attached" for the TermAttached alternative of
  // TermAttachResponse.
  std::string_view json_name;
};

/// A oneof group: a std::variant member whose alternatives after std::monostate are its members.
template <class M, class V>
struct Oneof {
  using Type = V;
  std::string_view proto_name;
  V M::*member;
  // One name per alternative, excluding std::monostate, so members[i] names variant index i + 1.
  // TermAttachResponse::event has four alternatives, so it takes three names.
  std::array<MemberName, std::variant_size_v<V> - 1> members;
};

// M and T are deduced from the member pointer: &TermSize::cols yields Field<TermSize,
// std::uint32_t> with is_bytes false.
template <class M, class T>
constexpr Field<M, T> field(std::string_view proto_name, std::string_view json_name, T M::*member) {
  return {proto_name, json_name, member};
}

// Accepts only a Bytes member and returns a Field with is_bytes true; the same member passed to
// field() instead would be a text field.
template <class M>
constexpr Field<M, Bytes, true> bytes_field(std::string_view proto_name, std::string_view json_name,
                                            Bytes M::*member) {
  return {proto_name, json_name, member};
}

// The names fill the members array in the order given, which must follow the variant's
// alternatives; passing more names than the variant has members fails to compile.
template <class M, class V, class... Names>
constexpr Oneof<M, V> oneof(std::string_view proto_name, V M::*member, Names... names) {
  return {proto_name, member, {names...}};
}

/// The description of message `M`: `name` (without the package) and `fields`.
template <class M>
struct MessageInfo;

/// Whether `M` is one of the described messages.
template <class M>
concept Message = requires {
  MessageInfo<M>::fields;
};

/// The package every message name is qualified with.
inline constexpr std::string_view kPackage = "kiv.harness.v1";

// Each specialisation lists its fields in the struct's declaration order, the order write_json
// emits names in; each JSON name is the lowerCamel form of its proto name.
template <>
struct MessageInfo<WireError> {
  static constexpr std::string_view name = "WireError";
  static constexpr auto fields = std::tuple{
      field("code", "code", &WireError::code), field("message", "message", &WireError::message),
      field("module", "module", &WireError::module), field("hint", "hint", &WireError::hint)};
};

template <>
struct MessageInfo<PortGrant> {
  static constexpr std::string_view name = "PortGrant";
  static constexpr auto fields = std::tuple{field("port", "port", &PortGrant::port),
                                            field("scope", "scope", &PortGrant::scope)};
};

template <>
struct MessageInfo<ProcessLimits> {
  static constexpr std::string_view name = "ProcessLimits";
  // Multi-word names show the JSON form: restart_window_s becomes restartWindowS, with each letter
  // after an underscore upper-cased.
  static constexpr auto fields =
      std::tuple{field("cpu_percent", "cpuPercent", &ProcessLimits::cpu_percent),
                 field("memory_mb", "memoryMb", &ProcessLimits::memory_mb),
                 field("max_restarts", "maxRestarts", &ProcessLimits::max_restarts),
                 field("restart_window_s", "restartWindowS", &ProcessLimits::restart_window_s)};
};

template <>
struct MessageInfo<ProcessSpec> {
  static constexpr std::string_view name = "ProcessSpec";
  // limits is a std::optional<ProcessLimits>, so its Field's Type is the optional; argv and
  // secret_names are std::vector<std::string> fields.
  static constexpr auto fields =
      std::tuple{field("name", "name", &ProcessSpec::name),
                 field("argv", "argv", &ProcessSpec::argv),
                 field("secret_names", "secretNames", &ProcessSpec::secret_names),
                 field("cwd", "cwd", &ProcessSpec::cwd),
                 field("limits", "limits", &ProcessSpec::limits),
                 field("sandboxed", "sandboxed", &ProcessSpec::sandboxed)};
};

template <>
struct MessageInfo<ProcessStatus> {
  static constexpr std::string_view name = "ProcessStatus";
  // state is a ProcessState enumeration field; only declared enumerators can be written or read.
  static constexpr auto fields =
      std::tuple{field("name", "name", &ProcessStatus::name),
                 field("state", "state", &ProcessStatus::state),
                 field("pid", "pid", &ProcessStatus::pid),
                 field("restarts", "restarts", &ProcessStatus::restarts),
                 field("started_at", "startedAt", &ProcessStatus::started_at),
                 field("last_error", "lastError", &ProcessStatus::last_error)};
};

template <>
struct MessageInfo<RelayStatus> {
  static constexpr std::string_view name = "RelayStatus";
  static constexpr auto fields =
      std::tuple{field("state", "state", &RelayStatus::state),
                 field("hub_url", "hubUrl", &RelayStatus::hub_url),
                 field("node_id", "nodeId", &RelayStatus::node_id),
                 field("since", "since", &RelayStatus::since),
                 field("last_error", "lastError", &RelayStatus::last_error)};
};

template <>
struct MessageInfo<TermSize> {
  static constexpr std::string_view name = "TermSize";
  static constexpr auto fields =
      std::tuple{field("cols", "cols", &TermSize::cols), field("rows", "rows", &TermSize::rows)};
};

template <>
struct MessageInfo<TermInfo> {
  static constexpr std::string_view name = "TermInfo";
  // Thirteen entries, one per TermInfo member in declaration order; size is the only nested
  // message among them.
  static constexpr auto fields =
      std::tuple{field("id", "id", &TermInfo::id),
                 field("title", "title", &TermInfo::title),
                 field("argv", "argv", &TermInfo::argv),
                 field("cwd", "cwd", &TermInfo::cwd),
                 field("size", "size", &TermInfo::size),
                 field("state", "state", &TermInfo::state),
                 field("exit_code", "exitCode", &TermInfo::exit_code),
                 field("created_at", "createdAt", &TermInfo::created_at),
                 field("last_output_at", "lastOutputAt", &TermInfo::last_output_at),
                 field("attached", "attached", &TermInfo::attached),
                 field("output_end", "outputEnd", &TermInfo::output_end),
                 field("buffer_start", "bufferStart", &TermInfo::buffer_start),
                 field("pid", "pid", &TermInfo::pid)};
};

template <>
struct MessageInfo<TermAttached> {
  static constexpr std::string_view name = "TermAttached";
  static constexpr auto fields =
      std::tuple{field("term", "term", &TermAttached::term),
                 field("replay_from", "replayFrom", &TermAttached::replay_from),
                 field("lost", "lost", &TermAttached::lost)};
};

template <>
struct MessageInfo<TermOutput> {
  static constexpr std::string_view name = "TermOutput";
  // data is built with bytes_field, so is_bytes marks it as octets although its type is
  // std::string; term_id stays a text field.
  static constexpr auto fields = std::tuple{field("term_id", "termId", &TermOutput::term_id),
                                            field("offset", "offset", &TermOutput::offset),
                                            bytes_field("data", "data", &TermOutput::data),
                                            field("replay", "replay", &TermOutput::replay)};
};

template <>
struct MessageInfo<TermExit> {
  static constexpr std::string_view name = "TermExit";
  static constexpr auto fields = std::tuple{field("term_id", "termId", &TermExit::term_id),
                                            field("exit_code", "exitCode", &TermExit::exit_code),
                                            field("signal", "signal", &TermExit::signal)};
};

template <>
struct MessageInfo<HelloRequest> {
  static constexpr std::string_view name = "HelloRequest";
  static constexpr auto fields =
      std::tuple{field("protocol_version", "protocolVersion", &HelloRequest::protocol_version),
                 field("client_kind", "clientKind", &HelloRequest::client_kind),
                 field("client_name", "clientName", &HelloRequest::client_name),
                 field("client_version", "clientVersion", &HelloRequest::client_version),
                 field("delegation_token", "delegationToken", &HelloRequest::delegation_token)};
};

template <>
struct MessageInfo<HelloResponse> {
  static constexpr std::string_view name = "HelloResponse";
  // grants is a std::vector of the nested PortGrant message, so its Type is the vector.
  static constexpr auto fields =
      std::tuple{field("protocol_version", "protocolVersion", &HelloResponse::protocol_version),
                 field("daemon_version", "daemonVersion", &HelloResponse::daemon_version),
                 field("node_id", "nodeId", &HelloResponse::node_id),
                 field("session_id", "sessionId", &HelloResponse::session_id),
                 field("grants", "grants", &HelloResponse::grants),
                 field("expires_at", "expiresAt", &HelloResponse::expires_at),
                 field("on_behalf_of", "onBehalfOf", &HelloResponse::on_behalf_of)};
};

template <>
struct MessageInfo<ListPortsRequest> {
  static constexpr std::string_view name = "ListPortsRequest";
  static constexpr auto fields =
      std::tuple{field("session_id", "sessionId", &ListPortsRequest::session_id)};
};

template <>
struct MessageInfo<ListPortsResponse> {
  static constexpr std::string_view name = "ListPortsResponse";
  static constexpr auto fields = std::tuple{field("grants", "grants", &ListPortsResponse::grants)};
};

template <>
struct MessageInfo<SuperviseRequest> {
  static constexpr std::string_view name = "SuperviseRequest";
  // spec is an optional ProcessSpec, so the whole ProcessSpec description, including its own
  // optional limits, is reached through this field.
  static constexpr auto fields =
      std::tuple{field("session_id", "sessionId", &SuperviseRequest::session_id),
                 field("action", "action", &SuperviseRequest::action),
                 field("spec", "spec", &SuperviseRequest::spec)};
};

template <>
struct MessageInfo<SuperviseResponse> {
  static constexpr std::string_view name = "SuperviseResponse";
  static constexpr auto fields = std::tuple{field("status", "status", &SuperviseResponse::status)};
};

template <>
struct MessageInfo<RequestEffectRequest> {
  static constexpr std::string_view name = "RequestEffectRequest";
  // input is a std::optional<Struct>, the free-form JSON object type, so an unset input and an
  // empty object stay distinct.
  static constexpr auto fields =
      std::tuple{field("session_id", "sessionId", &RequestEffectRequest::session_id),
                 field("port", "port", &RequestEffectRequest::port),
                 field("scope", "scope", &RequestEffectRequest::scope),
                 field("input", "input", &RequestEffectRequest::input),
                 field("tainted", "tainted", &RequestEffectRequest::tainted)};
};

template <>
struct MessageInfo<RequestEffectResponse> {
  static constexpr std::string_view name = "RequestEffectResponse";
  static constexpr auto fields =
      std::tuple{field("verdict", "verdict", &RequestEffectResponse::verdict),
                 field("output", "output", &RequestEffectResponse::output),
                 field("reason", "reason", &RequestEffectResponse::reason),
                 field("journal_id", "journalId", &RequestEffectResponse::journal_id)};
};

template <>
struct MessageInfo<DaemonStatusRequest> {
  static constexpr std::string_view name = "DaemonStatusRequest";
  static constexpr auto fields =
      std::tuple{field("session_id", "sessionId", &DaemonStatusRequest::session_id)};
};

template <>
struct MessageInfo<DaemonStatusResponse> {
  static constexpr std::string_view name = "DaemonStatusResponse";
  // relay is an optional nested RelayStatus and processes a repeated ProcessStatus: one optional
  // and one repeated nested message in the same description.
  static constexpr auto fields = std::tuple{
      field("daemon_version", "daemonVersion", &DaemonStatusResponse::daemon_version),
      field("protocol_version", "protocolVersion", &DaemonStatusResponse::protocol_version),
      field("pid", "pid", &DaemonStatusResponse::pid),
      field("started_at", "startedAt", &DaemonStatusResponse::started_at),
      field("os", "os", &DaemonStatusResponse::os),
      field("arch", "arch", &DaemonStatusResponse::arch),
      field("endpoint", "endpoint", &DaemonStatusResponse::endpoint),
      field("relay", "relay", &DaemonStatusResponse::relay),
      field("term_count", "termCount", &DaemonStatusResponse::term_count),
      field("processes", "processes", &DaemonStatusResponse::processes)};
};

template <>
struct MessageInfo<ListProcessesRequest> {
  static constexpr std::string_view name = "ListProcessesRequest";
  static constexpr auto fields =
      std::tuple{field("session_id", "sessionId", &ListProcessesRequest::session_id)};
};

template <>
struct MessageInfo<ListProcessesResponse> {
  static constexpr std::string_view name = "ListProcessesResponse";
  static constexpr auto fields =
      std::tuple{field("processes", "processes", &ListProcessesResponse::processes)};
};

template <>
struct MessageInfo<ShutdownRequest> {
  static constexpr std::string_view name = "ShutdownRequest";
  static constexpr auto fields =
      std::tuple{field("session_id", "sessionId", &ShutdownRequest::session_id)};
};

template <>
struct MessageInfo<ShutdownResponse> {
  static constexpr std::string_view name = "ShutdownResponse";
  static constexpr auto fields =
      std::tuple{field("terms_closed", "termsClosed", &ShutdownResponse::terms_closed)};
};

template <>
struct MessageInfo<TermCreateRequest> {
  static constexpr std::string_view name = "TermCreateRequest";
  static constexpr auto fields =
      std::tuple{field("session_id", "sessionId", &TermCreateRequest::session_id),
                 field("argv", "argv", &TermCreateRequest::argv),
                 field("cwd", "cwd", &TermCreateRequest::cwd),
                 field("size", "size", &TermCreateRequest::size),
                 field("title", "title", &TermCreateRequest::title),
                 field("secret_names", "secretNames", &TermCreateRequest::secret_names)};
};

template <>
struct MessageInfo<TermCreateResponse> {
  static constexpr std::string_view name = "TermCreateResponse";
  // term is optional, so a response may carry no TermInfo at all.
  static constexpr auto fields = std::tuple{field("term", "term", &TermCreateResponse::term)};
};

template <>
struct MessageInfo<TermListRequest> {
  static constexpr std::string_view name = "TermListRequest";
  static constexpr auto fields =
      std::tuple{field("session_id", "sessionId", &TermListRequest::session_id)};
};

template <>
struct MessageInfo<TermListResponse> {
  static constexpr std::string_view name = "TermListResponse";
  static constexpr auto fields = std::tuple{field("terms", "terms", &TermListResponse::terms)};
};

template <>
struct MessageInfo<TermAttachRequest> {
  static constexpr std::string_view name = "TermAttachRequest";
  static constexpr auto fields =
      std::tuple{field("session_id", "sessionId", &TermAttachRequest::session_id),
                 field("term_id", "termId", &TermAttachRequest::term_id),
                 field("from_offset", "fromOffset", &TermAttachRequest::from_offset),
                 field("size", "size", &TermAttachRequest::size)};
};

template <>
struct MessageInfo<TermAttachResponse> {
  static constexpr std::string_view name = "TermAttachResponse";
  // The only entry is a Oneof made by oneof(). Its three names follow the variant's TermAttached,
  // TermOutput and TermExit alternatives in that order.
  static constexpr auto fields =
      std::tuple{oneof("event", &TermAttachResponse::event, MemberName{"attached", "attached"},
                       MemberName{"output", "output"}, MemberName{"exit", "exit"})};
};

template <>
struct MessageInfo<TermDetachRequest> {
  static constexpr std::string_view name = "TermDetachRequest";
  static constexpr auto fields =
      std::tuple{field("session_id", "sessionId", &TermDetachRequest::session_id),
                 field("term_id", "termId", &TermDetachRequest::term_id)};
};

template <>
struct MessageInfo<TermDetachResponse> {
  static constexpr std::string_view name = "TermDetachResponse";
  // An empty tuple, so for_each_field calls its function for nothing on this message.
  static constexpr std::tuple<> fields{};
};

template <>
struct MessageInfo<TermInputRequest> {
  static constexpr std::string_view name = "TermInputRequest";
  // data again uses bytes_field; the two ids before it are plain text fields.
  static constexpr auto fields =
      std::tuple{field("session_id", "sessionId", &TermInputRequest::session_id),
                 field("term_id", "termId", &TermInputRequest::term_id),
                 bytes_field("data", "data", &TermInputRequest::data)};
};

template <>
struct MessageInfo<TermInputResponse> {
  static constexpr std::string_view name = "TermInputResponse";
  // Like TermDetachResponse, there are no fields to visit.
  static constexpr std::tuple<> fields{};
};

template <>
struct MessageInfo<TermResizeRequest> {
  static constexpr std::string_view name = "TermResizeRequest";
  // size is optional; an unset size reads as 0 by 0.
  static constexpr auto fields =
      std::tuple{field("session_id", "sessionId", &TermResizeRequest::session_id),
                 field("term_id", "termId", &TermResizeRequest::term_id),
                 field("size", "size", &TermResizeRequest::size)};
};

template <>
struct MessageInfo<TermResizeResponse> {
  static constexpr std::string_view name = "TermResizeResponse";
  // Like TermDetachResponse, there are no fields to visit.
  static constexpr std::tuple<> fields{};
};

template <>
struct MessageInfo<TermKillRequest> {
  static constexpr std::string_view name = "TermKillRequest";
  static constexpr auto fields =
      std::tuple{field("session_id", "sessionId", &TermKillRequest::session_id),
                 field("term_id", "termId", &TermKillRequest::term_id),
                 field("force", "force", &TermKillRequest::force)};
};

template <>
struct MessageInfo<TermKillResponse> {
  static constexpr std::string_view name = "TermKillResponse";
  static constexpr auto fields = std::tuple{field("term", "term", &TermKillResponse::term)};
};

/// The member names of a `call` oneof, in its order, from the call table.
template <class... Requests>
constexpr std::array<MemberName, sizeof...(Requests)> call_member_names(
    const std::variant<std::monostate, Requests...>*) {
  // The pointer argument exists only to deduce Requests from the Call variant and is never
  // dereferenced. Each name pair comes from CallInfo<Request>, so the array follows the variant's
  // order, which is the call table's.
  return {MemberName{CallInfo<Requests>::proto_name, CallInfo<Requests>::json_name}...};
}

/// The member names of the `answer` oneof: "error", then those of the calls.
template <class... Requests>
constexpr std::array<MemberName, sizeof...(Requests) + 1> answer_member_names(
    const std::variant<std::monostate, Requests...>*) {
  // "error" comes first to match WireError at variant index 1 of Answer. The remaining names are
  // looked up by request type because CallInfo is keyed by request, so each response alternative
  // takes its call's names.
  return {MemberName{"error", "error"},
          MemberName{CallInfo<Requests>::proto_name, CallInfo<Requests>::json_name}...};
}

template <>
struct MessageInfo<ClientFrame> {
  static constexpr std::string_view name = "ClientFrame";
  // The oneof is the last element of the tuple; debug_string for Call reads the group description
  // from that position.
  static constexpr auto fields =
      std::tuple{field("id", "id", &ClientFrame::id),
                 Oneof<ClientFrame, Call>{"call", &ClientFrame::call,
                                          call_member_names(static_cast<const Call*>(nullptr))}};
};

template <>
struct MessageInfo<DaemonFrame> {
  static constexpr std::string_view name = "DaemonFrame";
  // answer_member_names is given a Call pointer, not an Answer one, since the names come from the
  // request types. The array has one entry more than Call has requests, for error, and the oneof
  // again sits last for debug_string of Answer.
  static constexpr auto fields = std::tuple{
      field("id", "id", &DaemonFrame::id), field("end", "end", &DaemonFrame::end),
      Oneof<DaemonFrame, Answer>{"answer", &DaemonFrame::answer,
                                 answer_member_names(static_cast<const Call*>(nullptr))}};
};

/// Applies `f` to the description of every field (and oneof group) of `M` in declaration order.
template <Message M, class F>
constexpr void for_each_field(F&& f) {
  (void)f;  // unused for messages without fields
  // The comma fold calls f once per descriptor, left to right in tuple order. f must accept both
  // Field and Oneof descriptors, for example as a generic lambda. An empty fields tuple makes no
  // call.
  std::apply([&](const auto&... fields) { (f(fields), ...); }, MessageInfo<M>::fields);
}

/// Applies `f` to every described message type (as a null pointer of that type).
template <class F>
constexpr void for_each_message(F&& f) {
// Each call passes a null pointer typed as const M*, so f can recover M from its parameter type.
// The order is that of KIV_PROTO_MESSAGES: the frames, the shared records, then each call's
// request and response.
#define KIV_VISIT_MESSAGE(M) f(static_cast<const M*>(nullptr));
  KIV_PROTO_MESSAGES(KIV_VISIT_MESSAGE)
#undef KIV_VISIT_MESSAGE
}

}  // namespace kiv::proto::schema
