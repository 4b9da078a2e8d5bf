// The call table against the protocol's published list of calls: each call's request, its
// response in the same place of the `answer` oneof, and the grant port it needs.

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "proto/src/schema.hpp"

namespace kiv::proto {
namespace {

/// One call as the `call` oneof, the `answer` oneof and the call table show it.
struct CallRow {
  std::string_view member;
  std::string_view request;
  std::string_view response;
  std::string_view port;
  bool operator==(const CallRow&) const = default;
};

/// The row of the call at `call` index I + 1, its response taken from the `answer` oneof
/// (after "error"), not from the table.
template <std::size_t I>
CallRow row_at() {
  using Request = std::variant_alternative_t<I + 1, Call>;
  using Response = std::variant_alternative_t<I + 2, Answer>;
  return {CallInfo<Request>::proto_name, schema::MessageInfo<Request>::name,
          schema::MessageInfo<Response>::name, CallInfo<Request>::required_port};
}

template <std::size_t... I>
std::vector<CallRow> rows(std::index_sequence<I...>) {
  return {row_at<I>()...};
}

TEST(CallTable, PairsEachRequestWithItsResponseAndPort) {
  const std::vector<CallRow> expected = {
      {"hello", "HelloRequest", "HelloResponse", ""},
      {"list_ports", "ListPortsRequest", "ListPortsResponse", ""},
      {"supervise", "SuperviseRequest", "SuperviseResponse", "daemon.admin@1"},
      {"request_effect", "RequestEffectRequest", "RequestEffectResponse", ""},
      {"daemon_status", "DaemonStatusRequest", "DaemonStatusResponse", ""},
      {"list_processes", "ListProcessesRequest", "ListProcessesResponse", ""},
      {"shutdown", "ShutdownRequest", "ShutdownResponse", "daemon.admin@1"},
      {"term_create", "TermCreateRequest", "TermCreateResponse", "term.control@1"},
      {"term_list", "TermListRequest", "TermListResponse", "term.control@1"},
      {"term_attach", "TermAttachRequest", "TermAttachResponse", "term.control@1"},
      {"term_detach", "TermDetachRequest", "TermDetachResponse", "term.control@1"},
      {"term_input", "TermInputRequest", "TermInputResponse", "term.control@1"},
      {"term_resize", "TermResizeRequest", "TermResizeResponse", "term.control@1"},
      {"term_kill", "TermKillRequest", "TermKillResponse", "term.control@1"},
  };
  const auto seen = rows(std::make_index_sequence<std::variant_size_v<Call> - 1>());
  ASSERT_EQ(seen.size(), expected.size());
  for (std::size_t i = 0; i < seen.size(); ++i) {
    SCOPED_TRACE(expected[i].member);
    EXPECT_EQ(seen[i], expected[i]);
  }
  EXPECT_TRUE((std::is_same_v<std::variant_alternative_t<1, Answer>, WireError>));
}

/// Every message of the protocol is reached once by for_each_message, the frames included.
TEST(CallTable, MessageListHoldsEveryMessageOnce) {
  std::vector<std::string_view> names;
  schema::for_each_message([&](const auto* tag) {
    names.push_back(schema::MessageInfo<std::decay_t<decltype(*tag)>>::name);
  });
  std::vector<std::string_view> sorted = names;
  std::ranges::sort(sorted);
  EXPECT_EQ(std::ranges::adjacent_find(sorted), sorted.end()) << "a message listed twice";
  EXPECT_EQ(names.size(), 41u);
  for (std::string_view frame : {"ClientFrame", "DaemonFrame", "WireError", "TermExit"}) {
    EXPECT_NE(std::ranges::find(names, frame), names.end()) << frame;
  }
}

}  // namespace
}  // namespace kiv::proto
