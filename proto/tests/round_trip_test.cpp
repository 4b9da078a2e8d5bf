// Every message, fully populated, survives writing and reading back under either key form.

#include <map>
#include <string>
#include <variant>

#include <gtest/gtest.h>

#include "proto/src/json_form.hpp"
#include "proto/src/schema.hpp"
#include "proto/tests/sample_messages.hpp"

namespace kiv::proto {
namespace {

/// JSON name -> proto name of every field and oneof member whose two names differ.
std::map<std::string, std::string> renamed_keys() {
  std::map<std::string, std::string> keys;
  schema::for_each_message([&](const auto* tag) {
    using M = std::decay_t<decltype(*tag)>;
    schema::for_each_field<M>([&](const auto& desc) {
      if constexpr (detail::IsOneof<std::decay_t<decltype(desc)>>::value) {
        for (const auto& names : desc.members) {
          keys[std::string(names.json_name)] = std::string(names.proto_name);
        }
      } else {
        keys[std::string(desc.json_name)] = std::string(desc.proto_name);
      }
    });
  });
  // Pairs whose two names are equal, such as "id" to "id", are dropped, so the rewrite in
  // with_proto_names never searches for keys that need no change.
  std::erase_if(keys, [](const auto& entry) { return entry.first == entry.second; });
  return keys;
}

/// `text` with every "jsonName": key replaced by "proto_name": (the sample Struct's keys are
/// single words, so they are never touched).
std::string with_proto_names(std::string text) {
  // Static, so the schema walk runs once and every later call reuses the same map.
  static const auto keys = renamed_keys();
  for (const auto& [json_name, proto_name] : keys) {
    const std::string from = "\"" + json_name + "\":";
    const std::string to = "\"" + proto_name + "\":";
    // Matching the closing quote and the colon limits the change to object keys. After each
    // replacement the search resumes past the inserted text, so "termId": becomes "term_id": once
    // and the new text is not scanned again.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
      text.replace(at, from.size(), to);
      at += to.size();
    }
  }
  return text;
}

template <class M>
void expect_round_trip(const M& message) {
  auto text = write_json(message);
  ASSERT_TRUE(text) << text.error().text();
  SCOPED_TRACE(*text);
  // The written form must be a single line. Strings holding a newline, such as the sample Struct's
  // "x\ny", therefore have to come out escaped.
  EXPECT_EQ(text->find('\n'), std::string::npos);
  auto back = read_json<M>(*text);
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(*back, message);

  // The same text is read a second time with snake_case keys, so the reader must accept either key
  // form for every renamed field and oneof member.
  const std::string proto_text = with_proto_names(*text);
  auto back_proto = read_json<M>(proto_text);
  ASSERT_TRUE(back_proto) << back_proto.error().text() << " in " << proto_text;
  EXPECT_EQ(*back_proto, message);
}

TEST(ProtoRoundTrip, EveryMessageFullyPopulated) {
  std::size_t messages = 0;
  schema::for_each_message([&](const auto* tag) {
    using M = std::decay_t<decltype(*tag)>;
    SCOPED_TRACE(std::string(schema::MessageInfo<M>::name));
    expect_round_trip(testing::populated<M>());
    // The default message is checked too, so empty and unset fields must read back as defaults.
    expect_round_trip(M{});
    ++messages;
  });
  // This pins the number of described messages, so adding or removing a message description means
  // updating this count.
  EXPECT_EQ(messages, 41U);
}

TEST(ProtoRoundTrip, EveryMemberOfEveryOneof) {
  // Counting starts at 1 because populated() only ever emplaces alternative A+1; index 0 is the
  // variant's empty state.
  for (std::size_t member = 1; member < std::variant_size_v<Call>; ++member) {
    SCOPED_TRACE(member);
    expect_round_trip(testing::populated<ClientFrame>(member));
  }
  for (std::size_t member = 1; member < std::variant_size_v<Answer>; ++member) {
    SCOPED_TRACE(member);
    expect_round_trip(testing::populated<DaemonFrame>(member));
  }
  // The literal 3 matches the three oneof keys "attached", "output" and "exit" that schema_test
  // expects for TermAttachResponse.
  for (std::size_t member = 1; member <= 3; ++member) {
    SCOPED_TRACE(member);
    expect_round_trip(testing::populated<TermAttachResponse>(member));
  }
}

}  // namespace
}  // namespace kiv::proto
