// The exact text of the JSON writer, and the values it refuses.

#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "proto/src/json_form.hpp"

namespace kiv::proto {
namespace {

template <class M>
std::string written(const M& message) {
  auto text = write_json(message);
  // On failure the error text is prefixed with "error: ", so one string comparison checks either
  // outcome.
  return text ? *text : "error: " + text.error().text();
}

TermOutput replayed_output() {
  return TermOutput{.term_id = "t_k2m4q7xz", .offset = 65536, .data = "hi", .replay = true};
}

TEST(ProtoWriter, FramesAsWritten) {
  TermAttachResponse output;
  output.event = replayed_output();
  struct Case {
    std::string_view name;
    std::string text;
    std::string_view expected;
  };
  // These cases pin the exact wire text. 64-bit ids and offsets are written as quoted decimal
  // strings, default-valued fields are omitted, an empty frame is "{}", and a set oneof holding an
  // empty message still appears as {}. Bytes are written in base64, so "hi" becomes "aGk=". Keys
  // follow the order of the fields.
  const Case cases[] = {
      {"empty client frame", written(ClientFrame{}), "{}"},
      {"client frame without call", written(ClientFrame{.id = 7}), R"({"id":"7"})"},
      {"empty daemon frame", written(DaemonFrame{}), "{}"},
      {"end without answer", written(DaemonFrame{.id = 4, .end = true}),
       R"({"id":"4","end":true})"},
      {"resize answer", written(DaemonFrame{.id = 12, .answer = TermResizeResponse{}}),
       R"({"id":"12","termResize":{}})"},
      {"replayed output", written(DaemonFrame{.id = 4, .answer = output}),
       R"({"id":"4","termAttach":{"output":{"termId":"t_k2m4q7xz","offset":"65536","data":"aGk=","replay":true}}})"},
      {"stream end", written(DaemonFrame{.id = 4, .end = true, .answer = TermAttachResponse{}}),
       R"({"id":"4","end":true,"termAttach":{}})"},
      {"largest call id",
       written(ClientFrame{.id = std::numeric_limits<std::uint64_t>::max(),
                           .call = TermListRequest{.session_id = "s_1"}}),
       R"({"id":"18446744073709551615","termList":{"sessionId":"s_1"}})"},
      {"error answer",
       written(DaemonFrame{
           .id = 2,
           .answer = WireError{.code = "not_found", .message = "no t_1", .module = "harness/pty"}}),
       R"({"id":"2","error":{"code":"not_found","message":"no t_1","module":"harness/pty"}})"},
      {"hello",
       written(ClientFrame{.id = 1,
                           .call = HelloRequest{.protocol_version = 1,
                                                .client_kind = ClientKind::kCli,
                                                .client_name = "kiv",
                                                .client_version = "0.1.0",
                                                .delegation_token = "kivd_x"}}),
       R"({"id":"1","hello":{"protocolVersion":1,"clientKind":"CLIENT_KIND_CLI","clientName":"kiv","clientVersion":"0.1.0","delegationToken":"kivd_x"}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.text, c.expected);
  }
}

TEST(ProtoWriter, FieldValueForms) {
  // The size is present but all-zero, so it is written as {}, whereas the unset size in the next
  // case is left out entirely.
  TermInfo zero_size{.id = "t_1", .size = TermSize{}};
  // exit_code is written as a bare number, -1, while the 64-bit created_at minimum is written as a
  // quoted string.
  TermInfo negative{.exit_code = -1, .created_at = std::numeric_limits<std::int64_t>::min()};
  ProcessSpec spec{.name = "agent", .argv = {"a", ""}, .limits = ProcessLimits{.memory_mb = 5}};
  struct Case {
    std::string_view name;
    std::string text;
    std::string_view expected;
  };
  const Case cases[] = {
      {"exit without code", written(TermExit{.term_id = "t_k2m4q7xz"}),
       R"({"termId":"t_k2m4q7xz"})"},
      {"size set to 0 by 0", written(zero_size), R"({"id":"t_1","size":{}})"},
      {"size unset", written(TermInfo{.id = "t_1"}), R"({"id":"t_1"})"},
      {"one zero byte", written(TermOutput{.data = std::string(1, '\0')}), R"({"data":"AA=="})"},
      {"empty data", written(TermOutput{.term_id = "t"}), R"({"termId":"t"})"},
      {"negative numbers", written(negative),
       R"({"exitCode":-1,"createdAt":"-9223372036854775808"})"},
      {"lists and nested", written(spec),
       R"({"name":"agent","argv":["a",""],"limits":{"memoryMb":5}})"},
      {"escapes", written(WireError{.message = std::string("a\nb\"c\\d\x01\x1b é/")}),
       R"({"message":"a\nb\"c\\d\u0001\u001b é/"})"},
      {"empty grant in list",
       written(ListPortsResponse{.grants = {PortGrant{}, PortGrant{.port = "p"}}}),
       R"({"grants":[{},{"port":"p"}]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.text, c.expected);
  }
}

// The Struct's keys come out sorted ("list" before "n"). Every number carries a fraction or
// exponent: 3 becomes 3.0, -0.0 keeps its sign, and 1.5e-7 stays in exponent form. A Value with no
// kind set is written as null. An empty but present Struct is still written as {}.
TEST(ProtoWriter, StructValues) {
  Struct input;
  input.fields["n"] = Value{3.0};
  input.fields["z"] = Value{-0.0};
  input.fields["small"] = Value{1.5e-7};
  input.fields["null"] = Value{NullValue::kNullValue};
  input.fields["unset"] = Value{};
  input.fields["list"] = Value{Boxed<ListValue>(ListValue{})};
  input.fields["obj"] = Value{Boxed<Struct>(Struct{})};
  EXPECT_EQ(
      written(RequestEffectRequest{.input = input}),
      R"({"input":{"list":[],"n":3.0,"null":null,"obj":{},"small":1.5e-7,"unset":null,"z":-0.0}})");
  EXPECT_EQ(written(RequestEffectRequest{.input = Struct{}}), R"({"input":{}})");
}

// Enum values with no name are refused, whether at the top level or inside a list, and so are NaN
// and infinities found deep inside a Struct's list. The error text names the proto field that
// cannot hold the value.
TEST(ProtoWriter, RefusesWhatCannotBeWritten) {
  auto with_number = [](double number) {
    ListValue deep;
    deep.values.push_back(Value{number});
    Struct output;
    output.fields["a"] = Value{Boxed<ListValue>(deep)};
    return DaemonFrame{.id = 3, .answer = RequestEffectResponse{.output = output}};
  };
  const std::string nan = "Cannot serialize NaN as google.protobuf.Value.number_value";
  const std::string inf = "Cannot serialize infinity as google.protobuf.Value.number_value";
  struct Case {
    std::string_view name;
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {"client kind 9", written(HelloRequest{.client_kind = static_cast<ClientKind>(9)}),
       "error: Invalid variant 9"},
      {"client kind -1", written(HelloRequest{.client_kind = static_cast<ClientKind>(-1)}),
       "error: Invalid variant -1"},
      {"term state in a list",
       written(TermListResponse{.terms = {TermInfo{.state = static_cast<TermState>(3)}}}),
       "error: Invalid variant 3"},
      {"NaN deep in a struct", written(with_number(std::nan(""))), "error: " + nan},
      {"infinity", written(with_number(std::numeric_limits<double>::infinity())), "error: " + inf},
      {"minus infinity", written(with_number(-std::numeric_limits<double>::infinity())),
       "error: " + inf},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.text, c.expected);
  }
}

TEST(ProtoWriter, WritingIntoABufferReplacesItsTextAndKeepsItsRoom) {
  TermAttachResponse big;
  big.event = TermOutput{.term_id = "t_1", .data = std::string(48 * 1024, 'x')};
  // The order big, small, big shows that a shorter frame written after a longer one leaves none of
  // the longer text behind, and that the buffer's earlier contents are replaced rather than
  // appended to.
  const DaemonFrame frames[] = {
      DaemonFrame{.id = 4, .answer = big},
      DaemonFrame{.id = 12, .answer = TermResizeResponse{}},
      DaemonFrame{.id = 4, .answer = big},
  };
  std::string buffer = "left over";
  for (const auto& frame : frames) {
    ASSERT_TRUE(write_json(frame, buffer).has_value());
    EXPECT_EQ(buffer, written(frame));
  }
  // Writing the largest frame again must reuse the buffer's existing capacity without growing it.
  const std::size_t room = buffer.capacity();
  ASSERT_TRUE(write_json(frames[0], buffer).has_value());
  EXPECT_EQ(buffer.capacity(), room) << "the same frame again needs no more room";

  auto refused = write_json(HelloRequest{.client_kind = static_cast<ClientKind>(9)}, buffer);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().text(), "Invalid variant 9");
  // A refused message leaves the buffer empty, with no partly written text.
  EXPECT_TRUE(buffer.empty()) << "no part of a refused message is left";
}

// to_value builds a document whose dump sorts keys alphabetically. 64-bit fields such as pid and
// createdAt become strings, while 32-bit fields such as attached stay numbers, and enums use their
// names. An invalid enum is refused even inside a nested message, while a present but empty relay
// is dumped as {}.
TEST(ProtoValues, StatusDocumentsUseTheTextForms) {
  DaemonStatusResponse status{
      .daemon_version = "0.1.0",
      .pid = 1234,
      .processes = {ProcessStatus{.name = "vyr", .state = ProcessState::kRunning}}};
  auto value = to_value(status);
  ASSERT_TRUE(value);
  EXPECT_EQ(
      value->dump(),
      R"({"daemonVersion":"0.1.0","pid":"1234","processes":[{"name":"vyr","state":"PROCESS_STATE_RUNNING"}]})");

  TermInfo term{.id = "t_1",
                .title = "sh",
                .argv = {"sh"},
                .cwd = "/",
                .size = TermSize{80, 24},
                .state = TermState::kRunning,
                .created_at = 5,
                .last_output_at = 6,
                .attached = 1,
                .output_end = 9,
                .buffer_start = 2,
                .pid = 77};
  auto term_value = to_value(term);
  ASSERT_TRUE(term_value);
  EXPECT_EQ(
      term_value->dump(),
      R"({"argv":["sh"],"attached":1,"bufferStart":"2","createdAt":"5","cwd":"/","id":"t_1","lastOutputAt":"6","outputEnd":"9","pid":"77","size":{"cols":80,"rows":24},"state":"TERM_STATE_RUNNING","title":"sh"})");

  auto relay = to_value(RelayStatus{.state = static_cast<RelayState>(6)});
  ASSERT_FALSE(relay);
  EXPECT_EQ(relay.error().text(), "Invalid variant 6");
  auto nested =
      to_value(DaemonStatusResponse{.relay = RelayStatus{.state = static_cast<RelayState>(-2)}});
  ASSERT_FALSE(nested);
  EXPECT_EQ(nested.error().text(), "Invalid variant -2");
  auto empty_relay = to_value(DaemonStatusResponse{.relay = RelayStatus{}});
  ASSERT_TRUE(empty_relay);
  EXPECT_EQ(empty_relay->dump(), R"({"relay":{}})");
}

// The debug form prints every field, defaults included. Oneofs and optionals appear as Some(...)
// or None, enum names are shortened to their CamelCase tail (ConfirmationRequired), and unnamed
// enum numbers are printed as digits. Bytes are shown as a list of byte values, so "hi" becomes
// [104, 105].
TEST(ProtoDebug, RecordStyleRendering) {
  EXPECT_EQ(debug_string(Answer{TermInputResponse{}}), "TermInput(TermInputResponse)");
  EXPECT_EQ(debug_string(Answer{}), "None");
  EXPECT_EQ(debug_string(Answer{WireError{.code = "x", .message = "a\"b\n"}}),
            R"(Error(WireError { code: "x", message: "a\"b\n", module: "", hint: "" }))");
  EXPECT_EQ(debug_string(Call{ListPortsRequest{.session_id = "s"}}),
            R"(ListPorts(ListPortsRequest { session_id: "s" }))");
  EXPECT_EQ(
      debug_string(RequestEffectResponse{.verdict = EffectVerdict::kConfirmationRequired}),
      R"(RequestEffectResponse { verdict: ConfirmationRequired, output: None, reason: "", journal_id: "" })");
  EXPECT_EQ(
      debug_string(ProcessStatus{.state = static_cast<ProcessState>(9)}),
      R"(ProcessStatus { name: "", state: 9, pid: 0, restarts: 0, started_at: 0, last_error: "" })");
  TermAttachResponse attached;
  attached.event = TermOutput{.term_id = "t", .data = "hi"};
  EXPECT_EQ(
      debug_string(Answer{attached}),
      R"(TermAttach(TermAttachResponse { event: Some(Output(TermOutput { term_id: "t", offset: 0, data: [104, 105], replay: false })) }))");
  EXPECT_EQ(
      debug_string(TermAttachRequest{.size = TermSize{1, 2}}),
      R"(TermAttachRequest { session_id: "", term_id: "", from_offset: 0, size: Some(TermSize { cols: 1, rows: 2 }) })");
  EXPECT_EQ(debug_string(ClientFrame{.id = 1}), "ClientFrame { id: 1, call: None }");

  Struct input;
  ListValue list;
  // The third element holds a NullValue number with no name, which the debug form prints as
  // NullValue(3).
  list.values = {Value{}, Value{NullValue::kNullValue}, Value{static_cast<NullValue>(3)}};
  input.fields["a"] = Value{1.0};
  input.fields["b"] = Value{Boxed<ListValue>(list)};
  input.fields["c"] = Value{Boxed<Struct>(Struct{})};
  EXPECT_EQ(
      debug_string(RequestEffectRequest{.input = input}),
      R"(RequestEffectRequest { session_id: "", port: "", scope: "", input: Some(Struct { fields: {"a": Value { kind: Some(NumberValue(1.0)) }, "b": Value { kind: Some(ListValue(ListValue { values: [Value { kind: None }, Value { kind: Some(NullValue(NullValue)) }, Value { kind: Some(NullValue(3)) }] })) }, "c": Value { kind: Some(StructValue(Struct { fields: {} })) }} }), tainted: false })");
}

}  // namespace
}  // namespace kiv::proto
