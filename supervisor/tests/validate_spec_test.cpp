/*
 * Checks validate_spec against a table of specs, each paired with the exact error expected or
 * none, and checks the text supervisor_error_text builds from an error. Several rows break two
 * rules at once, showing which rule reports first.
 */
#include "supervisor/src/validate_spec.hpp"

#include <gtest/gtest.h>

namespace kiv::supervisor {
namespace {

// Defaults give one program argument, no secrets and no sandbox, so each row changes only the
// field it tests.
proto::ProcessSpec spec_of(std::string name, std::vector<std::string> argv = {"prog"},
                           std::vector<std::string> secrets = {}, bool sandboxed = false) {
  proto::ProcessSpec spec;
  spec.name = std::move(name);
  spec.argv = std::move(argv);
  spec.secret_names = std::move(secrets);
  spec.sandboxed = sandboxed;
  return spec;
}

TEST(ValidateSpec, RulesInOrder) {
  using Code = base::ErrorCode;
  struct Case {
    const char* what;
    proto::ProcessSpec spec;
    std::optional<base::Error> error;  // none: accepted
  };
  const base::Error empty_name{Code::kInvalidArgument, "process name is empty"};
  const base::Error bad_char{Code::kInvalidArgument, "process name may contain only [a-z0-9._-]"};
  const base::Error dot{Code::kInvalidArgument, "process name must not start with a dot"};
  const base::Error no_argv{Code::kInvalidArgument, "argv is empty"};
  const base::Error bad_secret{Code::kInvalidArgument, "secret name is empty or contains '='"};
  const base::Error sandbox{Code::kUnimplemented,
                            "sandbox is not implemented in v1, refusing to run unisolated"};
  // Names may hold lower-case letters, digits, '.', '_' and '-', and may start with a dash or
  // digit but not a dot. When a name has both a bad character and a leading dot, the character
  // rule reports. An empty program counts as no argv, while an empty later argument passes. A
  // secret name fails when empty, holding '=' or holding a NUL, the last with its own message.
  // Every rule before the sandbox one reports first.
  const Case cases[] = {
      {"plain", spec_of("vyr"), std::nullopt},
      {"every allowed character", spec_of("a-b.c_d09"), std::nullopt},
      {"leading dash", spec_of("-x"), std::nullopt},
      {"leading digit", spec_of("9lives"), std::nullopt},
      {"empty name", spec_of(""), empty_name},
      {"upper case", spec_of("Vyr"), bad_char},
      {"blank", spec_of("my agent"), bad_char},
      {"slash", spec_of("a/b"), bad_char},
      {"non-ASCII", spec_of("caf\xc3\xa9"), bad_char},
      {"leading dot", spec_of(".hidden"), dot},
      {"dot dot", spec_of(".."), dot},
      {"bad character beats the dot rule", spec_of(".A"), bad_char},
      {"no argv", spec_of("x", {}), no_argv},
      {"empty program", spec_of("x", {"", "arg"}), no_argv},
      {"empty later argument is fine", spec_of("x", {"prog", ""}), std::nullopt},
      {"empty secret name", spec_of("x", {"prog"}, {"A", ""}), bad_secret},
      {"secret name with =", spec_of("x", {"prog"}, {"A=B"}), bad_secret},
      {"secret name with NUL", spec_of("x", {"prog"}, {std::string("HOME\0X", 6)}),
       base::Error{base::ErrorCode::kInvalidArgument, "secret name contains a NUL byte"}},
      {"sandboxed", spec_of("x", {"prog"}, {}, true), sandbox},
      {"name rule before sandbox", spec_of("X", {"prog"}, {}, true), bad_char},
      {"argv rule before sandbox", spec_of("x", {}, {}, true), no_argv},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto result = validate_spec(c.spec);
    // A refused row must match both code and message exactly; an accepted row only checks success.
    if (c.error) {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error(), *c.error);
    } else {
      EXPECT_TRUE(result);
    }
  }
}

// The text is "[harness/supervisor] ", the code's name in snake case, a colon and the message.
TEST(SupervisorError, TextNamesTheModuleAndCode) {
  EXPECT_EQ(supervisor_error_text({base::ErrorCode::kNotFound, "process x not found"}),
            "[harness/supervisor] not_found: process x not found");
  EXPECT_EQ(supervisor_error_text({base::ErrorCode::kFailedPrecondition, "m"}),
            "[harness/supervisor] failed_precondition: m");
  EXPECT_EQ(supervisor_error_text({base::ErrorCode::kAlreadyExists, "m"}),
            "[harness/supervisor] already_exists: m");
}

}  // namespace
}  // namespace kiv::supervisor
