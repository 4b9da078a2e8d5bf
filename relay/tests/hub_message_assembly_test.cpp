// Hub messages put back together from the pieces of the socket's reads.
#include "relay/src/hub_message_assembly.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "relay/src/wire.hpp"

namespace kiv::relay {
namespace {

/// One message as the reads give it.
struct Message {
  // These are the reads of one message, fed to add in order before complete is called.
  std::vector<std::string> pieces;
  bool is_text = true;
};

/// Messages read one after the other on a connection, and what each one gives.
struct MessagesCase {
  const char* name;
  std::vector<Message> messages;
  // There is one result per message: the joined text, or none when the message is binary or went
  // over kMaxHubMessageBytes.
  std::vector<std::optional<std::string>> expected;
};

TEST(HubMessageAssembly, TableOfMessages) {
  // Exactly kMaxHubMessageBytes bytes are kept; one more byte drops the message, whether it comes
  // in the same piece or the next.
  const std::string at_limit(kMaxHubMessageBytes, 'a');
  const std::string half(kMaxHubMessageBytes / 2, 'h');
  const std::vector<MessagesCase> cases = {
      {"one piece", {{{R"({"ping":{}})"}}}, {R"({"ping":{}})"}},
      {"pieces joined in order", {{{"{\"pi", "ng\":", "{}}"}}}, {R"({"ping":{}})"}},
      {"an empty text message", {{{}}}, {""}},
      {"binary gives nothing", {{{"{}"}, false}}, {std::nullopt}},
      {"text after binary starts afresh", {{{"ab"}, false}, {{"cd"}}}, {std::nullopt, "cd"}},
      {"the limit itself is kept", {{{at_limit}}}, {at_limit}},
      {"the limit reached in pieces is kept", {{{half, half}}}, {half + half}},
      {"one byte past the limit drops it", {{{at_limit, "b"}}}, {std::nullopt}},
      {"pieces after an oversize piece are skipped",
       {{{at_limit + "x", "{}", "{}"}}},
       {std::nullopt}},
      {"the message after an oversize one is whole",
       {{{at_limit, "x"}}, {{"{\"a\"", ":1}"}}},
       {std::nullopt, R"({"a":1})"}},
      {"an oversize binary one gives nothing either",
       {{{at_limit + "x"}, false}, {{"ok"}}},
       {std::nullopt, "ok"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // One assembly serves all of a case's messages, so the cases also check that an oversize or
    // binary message leaves nothing behind for the next.
    HubMessageAssembly assembly;
    std::vector<std::optional<std::string>> got;
    for (const auto& message : c.messages) {
      for (const auto& piece : message.pieces) assembly.add(piece);
      // complete is called once per message, after all its pieces, with whether the message was
      // text.
      got.push_back(assembly.complete(message.is_text));
    }
    EXPECT_EQ(got, c.expected);
  }
}

}  // namespace
}  // namespace kiv::relay
