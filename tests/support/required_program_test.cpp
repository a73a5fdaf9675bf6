// A missing program skips a test on a developer's machine and fails it under CI.
#include "required_program.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace tj::test {
namespace {

// Sets CI (or removes it) for one test and puts the old value back.
class CiVariable {
 public:
  CiVariable() {
    if (const char* old = std::getenv("CI")) earlier_ = old;
  }
  ~CiVariable() { set(earlier_ ? earlier_->c_str() : nullptr); }
  CiVariable(const CiVariable&) = delete;
  CiVariable& operator=(const CiVariable&) = delete;

  static void set(const char* value) {
    if (value) {
      ::setenv("CI", value, 1);
    } else {
      ::unsetenv("CI");
    }
  }

 private:
  std::optional<std::string> earlier_;
};

TEST(RequiredProgram, MissingFailsWhenCiIsSetAndSkipsOtherwise) {
  CiVariable ci;
  const struct {
    const char* value;
    WhenMissing expected;
  } cases[] = {
      {nullptr, WhenMissing::Skip},
      {"", WhenMissing::Skip},
      {"true", WhenMissing::Fail},
      {"1", WhenMissing::Fail},
  };
  for (const auto& c : cases) {
    CiVariable::set(c.value);
    EXPECT_EQ(whenMissing(), c.expected) << (c.value ? c.value : "CI not set");
  }
}

void needsAProgramThatIsMissing() {
  TJ_REQUIRE_INSTALLED(false, "no-such-server");
}

TEST(RequiredProgram, UnderCiAMissingProgramFailsTheTest) {
  CiVariable ci;
  CiVariable::set("true");
  EXPECT_FATAL_FAILURE(needsAProgramThatIsMissing(),
                       "no-such-server is not installed, and CI is set");
}

}  // namespace
}  // namespace tj::test
