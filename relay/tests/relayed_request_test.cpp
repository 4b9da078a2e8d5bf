// The answer frames of relayed requests, byte for byte as the hub receives them.
#include "relay/src/relayed_request.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

namespace kiv::relay {
namespace {

/// A handler that answers every request with `answer`, and records the request it was given.
struct ScriptedHandler : RelayHandler {
  std::function<RelayResponse()> answer;
  RelayRequest seen;
  RelayResponse handle(RelayRequest request, std::stop_token) override {
    seen = std::move(request);
    return answer();
  }
  void paired(const std::string&, const std::string&, const std::string&) override {}
};

TEST(AnswerRelayedRequest, TableOfHandlerAnswers) {
  struct Case {
    const char* name;
    std::function<RelayResponse()> answer;
    std::string frame;
  };
  const Case cases[] = {
      {"kept as the handler gave it", [] { return RelayResponse{.status = 201, .body = "made"}; },
       R"({"response":{"id":"r1","status":201,"body":"bWFkZQ=="}})"},
      {"the request's id wins, status 0 becomes 500",
       [] { return RelayResponse{.id = "other", .status = 0}; },
       R"({"response":{"id":"r1","status":500}})"},
      {"a handler that throws is answered internal",
       []() -> RelayResponse { throw std::runtime_error("disk gone"); },
       R"({"response":{"id":"r1","status":500,"headers":{"content-type":"application/json"},)"
       R"("body":"eyJjb2RlIjoiaW50ZXJuYWwiLCJtZXNzYWdlIjoiZGlzayBnb25lIiwibW9kdWxlIjoiaGFybmVzcy9yZWxheSJ9"}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedHandler handler;
    handler.answer = c.answer;
    EXPECT_EQ(answer_relayed_request(handler,
                                     RelayRequest{.id = "r1", .method = "GET", .path = "/p"}, {}),
              c.frame);
    EXPECT_EQ(handler.seen.path, "/p");  // the whole request reaches the handler
  }
}

TEST(BusyAnswer, IsUnavailableUnderTheRequestsId) {
  // The body is {"code":"unavailable","message":"too many relayed requests in flight",...}.
  EXPECT_EQ(
      busy_answer("b40"),
      R"({"response":{"id":"b40","status":503,"headers":{"content-type":"application/json"},)"
      R"("body":"eyJjb2RlIjoidW5hdmFpbGFibGUiLCJtZXNzYWdlIjoidG9vIG1hbnkgcmVsYXllZCByZXF1ZXN0cyBpbiBmbGlnaHQiLCJtb2R1bGUiOiJoYXJuZXNzL3JlbGF5In0="}})");
}

}  // namespace
}  // namespace kiv::relay
