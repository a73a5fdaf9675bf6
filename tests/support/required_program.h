// Tests that need a program from the system's packages (a real server, a proxy, openssl):
// when it is missing, the test is skipped on a developer's machine but fails under CI (the
// environment variable CI set to any non-empty text), so that a half-failed install cannot
// leave those tests unrun behind a passing CI run.
//
//   TJ_REQUIRE_INSTALLED(RealServer::available(ServerKind::Nginx), "nginx");
//
// It returns from the test body (or SetUp) when the program is missing, as GTEST_SKIP does.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

namespace tj::test {

enum class WhenMissing { Skip, Fail };

// Fail under CI, skip elsewhere.
inline WhenMissing whenMissing() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && *ci != '\0' ? WhenMissing::Fail : WhenMissing::Skip;
}

}  // namespace tj::test

#define TJ_REQUIRE_INSTALLED(installed, what)                                 \
  if (installed) {                                                            \
  } else if (::tj::test::whenMissing() == ::tj::test::WhenMissing::Fail)      \
    GTEST_FAIL() << (what)                                                    \
                 << " is not installed, and CI is set: a test that needs it " \
                    "must run there (see scripts/install-deps)";              \
  else                                                                        \
    GTEST_SKIP() << (what) << " is not installed: run scripts/install-deps"
