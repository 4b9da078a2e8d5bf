// The message descriptions against the protocol's published tables: the frames' key lists, the
// JSON-name rule and the enumeration names.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "proto/src/enums.hpp"
#include "proto/src/schema.hpp"
#include "proto/src/text_reader.hpp"

namespace kiv::proto {
namespace {

template <class M>
std::vector<std::string_view> keys_of() {
  std::vector<std::string_view> keys;
  // Keys are gathered in the table's entry order, so the comparisons below check order as well as
  // contents.
  for (const auto& entry : detail::key_table<M>().entries) keys.push_back(entry.key);
  return keys;
}

TEST(ProtoSchema, FrameKeyListsWordForWord) {
  // Each oneof member appears under both its proto name and its JSON name. Single-word members
  // such as "hello", "supervise" and "shutdown" appear only once, because their two names are the
  // same.
  const std::vector<std::string_view> client = {
      "id",           "hello",          "list_ports",    "listPorts",
      "supervise",    "request_effect", "requestEffect", "daemon_status",
      "daemonStatus", "list_processes", "listProcesses", "shutdown",
      "term_create",  "termCreate",     "term_list",     "termList",
      "term_attach",  "termAttach",     "term_detach",   "termDetach",
      "term_input",   "termInput",      "term_resize",   "termResize",
      "term_kill",    "termKill"};
  std::vector<std::string_view> daemon = client;
  // The daemon frame uses the client list with "end" and "error" inserted directly after "id".
  daemon.insert(daemon.begin() + 1, {"end", "error"});
  EXPECT_EQ(keys_of<ClientFrame>(), client);
  EXPECT_EQ(keys_of<DaemonFrame>(), daemon);
  EXPECT_EQ(keys_of<WireError>(),
            (std::vector<std::string_view>{"code", "message", "module", "hint"}));
  EXPECT_EQ(keys_of<TermAttachResponse>(),
            (std::vector<std::string_view>{"attached", "output", "exit"}));
}

/// The JSON name of a proto name: each "_" dropped and the letter after it upper-cased.
std::string camel(std::string_view proto_name) {
  std::string out;
  bool upper = false;
  for (const char c : proto_name) {
    if (c == '_') {
      upper = true;
    } else {
      out.push_back(upper ? static_cast<char>(c - 'a' + 'A') : c);
      upper = false;
    }
  }
  return out;
}

TEST(ProtoSchema, JsonNamesFollowTheCamelCaseRule) {
  schema::for_each_message([&](const auto* tag) {
    using M = std::decay_t<decltype(*tag)>;
    schema::for_each_field<M>([&](const auto& desc) {
      if constexpr (detail::IsOneof<std::decay_t<decltype(desc)>>::value) {
        for (const auto& names : desc.members) EXPECT_EQ(camel(names.proto_name), names.json_name);
      } else {
        EXPECT_EQ(camel(desc.proto_name), desc.json_name);
      }
    });
  });
  // The expected-type text names the message by its full package-qualified proto name.
  EXPECT_EQ(detail::expecting_text<TermDetachResponse>(),
            "struct kiv.harness.v1.TermDetachResponse");
}

TEST(ProtoSchema, EnumerationNamesAndNumbers) {
  EXPECT_EQ(enum_name(ProcessState::kFailed), "PROCESS_STATE_FAILED");
  // Number 3 has no TermState name, so enum_name returns an empty string.
  EXPECT_EQ(enum_name(static_cast<TermState>(3)), "");
  EXPECT_EQ(enum_from_name<EffectVerdict>("EFFECT_VERDICT_CONFIRMATION_REQUIRED"),
            EffectVerdict::kConfirmationRequired);
  // Name lookup is case-sensitive, so the lowercase spelling finds nothing.
  EXPECT_EQ(enum_from_name<EffectVerdict>("effect_verdict_done"), std::nullopt);
  // 5 is the highest RelayState number; 6 and -1 fall outside the table and give nullopt.
  EXPECT_EQ(enum_from_number<RelayState>(5), RelayState::kRefused);
  EXPECT_EQ(enum_from_number<RelayState>(6), std::nullopt);
  EXPECT_EQ(enum_from_number<RelayState>(-1), std::nullopt);
  EXPECT_EQ(EnumInfo<SuperviseAction>::names.size(), 5U);
  EXPECT_EQ(EnumInfo<ClientKind>::names[1], "CLIENT_KIND_VYR");
}

}  // namespace
}  // namespace kiv::proto
