#pragma once
// The kiv.harness.v1 messages: plain value types in declaration order.
//
// Scalars, strings, bytes and lists default to empty; message and Struct fields are
// std::optional (unset differs from set-but-empty); a oneof is a std::variant whose
// std::monostate alternative means "no member set". Every member type of a oneof is
// distinct, so a member is addressed by its type (std::get_if<TermCreateRequest>).

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "proto/src/call_table.hpp"

namespace kiv::proto {

/// The version of the kiv.harness.v1 protocol this build speaks (hello and status carry it).
inline constexpr std::uint32_t kProtocolVersion = 1;

/// Raw octets of a `bytes` field.
using Bytes = std::string;

// ---------------------------------------------------------------------------
// Enumerations. The underlying int32 may hold any number; only declared ones
// can be written or read.

/// What kind of client is speaking.
enum class ClientKind : std::int32_t {
  kUnspecified = 0,
  kVyr = 1,
  kDesktop = 2,
  kCli = 3,
  kProcess = 4,
};

/// The daemon's verdict on an effect request.
enum class EffectVerdict : std::int32_t {
  kUnspecified = 0,
  kDone = 1,
  kConfirmationRequired = 2,
  kDenied = 3,
};

/// The state of one supervised process.
enum class ProcessState : std::int32_t {
  kUnspecified = 0,
  kStarting = 1,
  kRunning = 2,
  kBackoff = 3,
  kStopped = 4,
  kFailed = 5,
};

/// The state of the hub link.
enum class RelayState : std::int32_t {
  kUnspecified = 0,
  kUnpaired = 1,
  kConnecting = 2,
  kConnected = 3,
  kBackoff = 4,
  kRefused = 5,
};

/// What a supervise call asks for.
enum class SuperviseAction : std::int32_t {
  kUnspecified = 0,
  kStart = 1,
  kStop = 2,
  kRestart = 3,
  kStatus = 4,
};

/// Whether a terminal's program still runs.
enum class TermState : std::int32_t {
  kUnspecified = 0,
  kRunning = 1,
  kExited = 2,
};

// ---------------------------------------------------------------------------
// google.protobuf well-known types for free-form JSON.

/// google.protobuf.NullValue: a single value 0 (any stored int32 is kept).
enum class NullValue : std::int32_t { kNullValue = 0 };

struct Value;

/// google.protobuf.Struct: a JSON object; members kept in key order.
struct Struct {
  std::map<std::string, Value> fields;
  bool operator==(const Struct&) const;
};

/// google.protobuf.ListValue: a JSON array.
struct ListValue {
  std::vector<Value> values;
  bool operator==(const ListValue&) const;
};

/// A deep-copying box that lets Value hold a Struct or ListValue recursively.
template <class T>
class Boxed {
 public:
  Boxed() : ptr_(std::make_unique<T>()) {}
  Boxed(T value) : ptr_(std::make_unique<T>(std::move(value))) {}  // NOLINT: implicit by design
  Boxed(const Boxed& other) : ptr_(std::make_unique<T>(*other.ptr_)) {}
  Boxed(Boxed&&) noexcept = default;
  Boxed& operator=(const Boxed& other) {
    if (this != &other) ptr_ = std::make_unique<T>(*other.ptr_);
    return *this;
  }
  Boxed& operator=(Boxed&&) noexcept = default;
  ~Boxed() = default;

  T& operator*() { return *ptr_; }
  const T& operator*() const { return *ptr_; }
  T* operator->() { return ptr_.get(); }
  const T* operator->() const { return ptr_.get(); }
  bool operator==(const Boxed& other) const { return *ptr_ == *other.ptr_; }

 private:
  std::unique_ptr<T> ptr_;  // never null, except after a move
};

/// google.protobuf.Value: one JSON value; std::monostate is an unset kind.
struct Value {
  std::variant<std::monostate, NullValue, double, std::string, bool, Boxed<Struct>,
               Boxed<ListValue>>
      kind{};
  bool operator==(const Value&) const = default;
};

inline bool Struct::operator==(const Struct& other) const { return fields == other.fields; }
inline bool ListValue::operator==(const ListValue& other) const { return values == other.values; }

// ---------------------------------------------------------------------------
// Shared records.

/// The protocol's error value, carried as the `error` member of DaemonFrame.
struct WireError {
  std::string code{};
  std::string message{};
  std::string module{};
  std::string hint{};  // empty means no hint
  bool operator==(const WireError&) const = default;
};

/// A grant held by a session: a port such as "term.control@1" and its scope.
struct PortGrant {
  std::string port{};
  std::string scope{};
  bool operator==(const PortGrant&) const = default;
};

/// Limits of a supervised process; 0 means "no limit" or "the default" per field.
struct ProcessLimits {
  std::uint32_t cpu_percent = 0;
  std::uint32_t memory_mb = 0;
  std::uint32_t max_restarts = 0;
  std::uint32_t restart_window_s = 0;
  bool operator==(const ProcessLimits&) const = default;
};

/// What the supervisor is asked to run.
struct ProcessSpec {
  std::string name{};
  std::vector<std::string> argv{};
  std::vector<std::string> secret_names{};
  std::string cwd{};  // empty means the daemon's own
  std::optional<ProcessLimits> limits{};
  bool sandboxed = false;
  bool operator==(const ProcessSpec&) const = default;
};

/// One supervised process as clients see it.
struct ProcessStatus {
  std::string name{};
  ProcessState state = ProcessState::kUnspecified;
  std::int64_t pid = 0;  // 0 when no child runs
  std::uint32_t restarts = 0;
  std::int64_t started_at = 0;
  std::string last_error{};  // empty when there is none
  bool operator==(const ProcessStatus&) const = default;
};

/// The hub link as the daemon reports it.
struct RelayStatus {
  RelayState state = RelayState::kUnspecified;
  std::string hub_url{};
  std::string node_id{};
  std::int64_t since = 0;
  std::string last_error{};
  bool operator==(const RelayStatus&) const = default;
};

/// A terminal's size in columns and rows.
struct TermSize {
  std::uint32_t cols = 0;
  std::uint32_t rows = 0;
  bool operator==(const TermSize&) const = default;
};

/// One terminal as clients see it.
struct TermInfo {
  std::string id{};
  std::string title{};
  std::vector<std::string> argv{};
  std::string cwd{};
  std::optional<TermSize> size{};
  TermState state = TermState::kUnspecified;
  std::int32_t exit_code = 0;  // 0 while the program runs
  std::int64_t created_at = 0;
  std::int64_t last_output_at = 0;
  std::uint32_t attached = 0;
  std::uint64_t output_end = 0;
  std::uint64_t buffer_start = 0;
  std::int64_t pid = 0;
  bool operator==(const TermInfo&) const = default;
};

/// The first event of an attachment.
struct TermAttached {
  std::optional<TermInfo> term{};
  std::uint64_t replay_from = 0;
  std::uint64_t lost = 0;
  bool operator==(const TermAttached&) const = default;
};

/// One piece of terminal output.
struct TermOutput {
  std::string term_id{};
  std::uint64_t offset = 0;
  Bytes data{};
  bool replay = false;
  bool operator==(const TermOutput&) const = default;
};

/// The end of a terminal's program.
struct TermExit {
  std::string term_id{};
  std::int32_t exit_code = 0;
  std::string signal{};  // empty when no signal ended the program
  bool operator==(const TermExit&) const = default;
};

// ---------------------------------------------------------------------------
// Requests and responses.

/// The first call of every connection.
struct HelloRequest {
  std::uint32_t protocol_version = 0;
  ClientKind client_kind = ClientKind::kUnspecified;
  std::string client_name{};
  std::string client_version{};
  std::string delegation_token{};
  bool operator==(const HelloRequest&) const = default;
};

/// The answer to hello.
struct HelloResponse {
  std::uint32_t protocol_version = 0;
  std::string daemon_version{};
  std::string node_id{};
  std::string session_id{};
  std::vector<PortGrant> grants{};
  std::int64_t expires_at = 0;
  std::string on_behalf_of{};
  bool operator==(const HelloResponse&) const = default;
};

/// Asks for the calling session's grants.
struct ListPortsRequest {
  std::string session_id{};
  bool operator==(const ListPortsRequest&) const = default;
};

/// The calling session's grants.
struct ListPortsResponse {
  std::vector<PortGrant> grants{};
  bool operator==(const ListPortsResponse&) const = default;
};

/// Starts, stops, restarts or queries one supervised process.
struct SuperviseRequest {
  std::string session_id{};
  SuperviseAction action = SuperviseAction::kUnspecified;
  std::optional<ProcessSpec> spec{};
  bool operator==(const SuperviseRequest&) const = default;
};

/// The process's status after a supervise action.
struct SuperviseResponse {
  std::optional<ProcessStatus> status{};
  bool operator==(const SuperviseResponse&) const = default;
};

/// Asks the daemon to decide on (and journal) an effect.
struct RequestEffectRequest {
  std::string session_id{};
  std::string port{};
  std::string scope{};
  std::optional<Struct> input{};
  bool tainted = false;
  bool operator==(const RequestEffectRequest&) const = default;
};

/// The daemon's verdict on an effect.
struct RequestEffectResponse {
  EffectVerdict verdict = EffectVerdict::kUnspecified;
  std::optional<Struct> output{};
  std::string reason{};
  std::string journal_id{};
  bool operator==(const RequestEffectResponse&) const = default;
};

/// Asks for the daemon's status.
struct DaemonStatusRequest {
  std::string session_id{};
  bool operator==(const DaemonStatusRequest&) const = default;
};

/// The daemon's status.
struct DaemonStatusResponse {
  std::string daemon_version{};
  std::uint32_t protocol_version = 0;
  std::int64_t pid = 0;
  std::int64_t started_at = 0;
  std::string os{};
  std::string arch{};
  std::string endpoint{};
  std::optional<RelayStatus> relay{};
  std::uint32_t term_count = 0;
  std::vector<ProcessStatus> processes{};
  bool operator==(const DaemonStatusResponse&) const = default;
};

/// Asks for the supervised processes.
struct ListProcessesRequest {
  std::string session_id{};
  bool operator==(const ListProcessesRequest&) const = default;
};

/// The supervised processes.
struct ListProcessesResponse {
  std::vector<ProcessStatus> processes{};
  bool operator==(const ListProcessesResponse&) const = default;
};

/// Asks the daemon to shut down.
struct ShutdownRequest {
  std::string session_id{};
  bool operator==(const ShutdownRequest&) const = default;
};

/// How many terminals were still running when the shutdown began.
struct ShutdownResponse {
  std::uint32_t terms_closed = 0;
  bool operator==(const ShutdownResponse&) const = default;
};

/// Opens a terminal.
struct TermCreateRequest {
  std::string session_id{};
  std::vector<std::string> argv{};  // empty means the default shell
  std::string cwd{};                // empty means the terminal host's default
  std::optional<TermSize> size{};   // unset means the default size
  std::string title{};              // empty means a derived title
  std::vector<std::string> secret_names{};
  bool operator==(const TermCreateRequest&) const = default;
};

/// The new terminal.
struct TermCreateResponse {
  std::optional<TermInfo> term{};
  bool operator==(const TermCreateResponse&) const = default;
};

/// Asks for every terminal.
struct TermListRequest {
  std::string session_id{};
  bool operator==(const TermListRequest&) const = default;
};

/// Every terminal the daemon holds.
struct TermListResponse {
  std::vector<TermInfo> terms{};
  bool operator==(const TermListResponse&) const = default;
};

/// Attaches to a terminal, replaying kept output from an offset.
struct TermAttachRequest {
  std::string session_id{};
  std::string term_id{};
  std::uint64_t from_offset = 0;
  std::optional<TermSize> size{};  // when set, the terminal is resized first
  bool operator==(const TermAttachRequest&) const = default;
};

/// One event of an attachment; an empty event ends a stream without an exit.
struct TermAttachResponse {
  std::variant<std::monostate, TermAttached, TermOutput, TermExit> event{};
  bool operator==(const TermAttachResponse&) const = default;
};

/// Detaches from a terminal.
struct TermDetachRequest {
  std::string session_id{};
  std::string term_id{};
  bool operator==(const TermDetachRequest&) const = default;
};

/// Answer to a detach; carries nothing.
struct TermDetachResponse {
  bool operator==(const TermDetachResponse&) const = default;
};

/// Writes bytes to a terminal's input.
struct TermInputRequest {
  std::string session_id{};
  std::string term_id{};
  Bytes data{};
  bool operator==(const TermInputRequest&) const = default;
};

/// Answer to an input; carries nothing.
struct TermInputResponse {
  bool operator==(const TermInputResponse&) const = default;
};

/// Resizes a terminal.
struct TermResizeRequest {
  std::string session_id{};
  std::string term_id{};
  std::optional<TermSize> size{};  // unset reads as 0 by 0
  bool operator==(const TermResizeRequest&) const = default;
};

/// Answer to a resize; carries nothing.
struct TermResizeResponse {
  bool operator==(const TermResizeResponse&) const = default;
};

/// Kills a terminal's program.
struct TermKillRequest {
  std::string session_id{};
  std::string term_id{};
  bool force = false;  // kill at once, without the hang-up and its grace
  bool operator==(const TermKillRequest&) const = default;
};

/// The killed terminal as it was last seen.
struct TermKillResponse {
  std::optional<TermInfo> term{};
  bool operator==(const TermKillResponse&) const = default;
};

// ---------------------------------------------------------------------------
// Frames.

/// What the call table says of the call whose request is `Request`: the names of its member
/// in both oneofs, its response and the port a session must hold to make it (empty: none).
template <class Request>
struct CallInfo;

#define KIV_CALL_INFO(member, json, Request, Response, port, ...) \
  template <>                                                     \
  struct CallInfo<Request> {                                      \
    using ResponseType = Response;                                \
    static constexpr std::string_view proto_name = #member;       \
    static constexpr std::string_view json_name = json;           \
    static constexpr std::string_view required_port = port;       \
  };
KIV_HARNESS_CALLS(KIV_CALL_INFO)
#undef KIV_CALL_INFO

/// The `call` oneof of ClientFrame: one request per call, in the table's order.
#define KIV_CALL_REQUEST(member, json, Request, Response, port, ...) , Request
using Call = std::variant<std::monostate KIV_HARNESS_CALLS(KIV_CALL_REQUEST)>;
#undef KIV_CALL_REQUEST

/// The `answer` oneof of DaemonFrame for a `call` oneof: `error` first, then each call's
/// response in the same order.
template <class CallGroup>
struct AnswerFor;
template <class... Requests>
struct AnswerFor<std::variant<std::monostate, Requests...>> {
  using type =
      std::variant<std::monostate, WireError, typename CallInfo<Requests>::ResponseType...>;
};

/// The `answer` oneof of DaemonFrame.
using Answer = AnswerFor<Call>::type;

/// One frame from a local client to the daemon.
struct ClientFrame {
  std::uint64_t id = 0;
  Call call{};
  bool operator==(const ClientFrame&) const = default;
};

/// One frame from the daemon to a client.
struct DaemonFrame {
  std::uint64_t id = 0;
  bool end = false;  // true on the last frame of a streamed answer
  Answer answer{};
  bool operator==(const DaemonFrame&) const = default;
};

}  // namespace kiv::proto
