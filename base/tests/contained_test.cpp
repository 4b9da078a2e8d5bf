// run_contained: what escapes a task reaches its fault handler, and nothing escapes further.

#include "base/src/contained.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

namespace kiv::base {
namespace {

TEST(RunContained, HandsWhatEscapesToTheFaultHandlerAndNothingFurther) {
  struct Case {
    const char* name;
    std::function<void()> body;
    bool handler_throws;
    std::optional<std::string> fault;  // none: the handler is not called
  };
  const Case cases[] = {
      {"no exception", [] {}, false, std::nullopt},
      {"a standard exception", [] { throw std::out_of_range("substr"); }, false, "substr"},
      {"anything else", [] { throw 42; }, false, "an exception of unknown type"},
      {"a handler that throws too", [] { throw std::runtime_error("first"); }, true, "first"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<std::string> fault;
    run_contained(c.body, [&](std::string_view what) {
      fault = std::string(what);
      if (c.handler_throws) throw std::runtime_error("second");
    });
    EXPECT_EQ(fault, c.fault);
  }
}

}  // namespace
}  // namespace kiv::base
