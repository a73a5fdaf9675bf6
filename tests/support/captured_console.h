// Console output collected for the test that installs it: while the object lives, every
// console function of the tool writes here instead of to standard error.
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "console/writer.h"
#include "run_tool.h"

namespace tj::test {

class CapturedConsole : public console::Writer {
 public:
  CapturedConsole() { console::setWriter(this); }
  ~CapturedConsole() override { console::setWriter(nullptr); }
  CapturedConsole(const CapturedConsole&) = delete;
  CapturedConsole& operator=(const CapturedConsole&) = delete;

  void write(std::string_view bytes) override {
    std::lock_guard guard(mutex_);
    text_.append(bytes);
  }
  std::string text() const {
    std::lock_guard guard(mutex_);
    return text_;
  }
  void clear() {
    std::lock_guard guard(mutex_);
    text_.clear();
  }
  // Each line's message without its date and time; a line that lacks them fails the test.
  std::vector<std::string> messages() const {
    const std::string all = text();
    EXPECT_TRUE(everyLineStamped(all)) << all;
    return test::messages(all);
  }

 private:
  mutable std::mutex mutex_;
  std::string text_;
};

}  // namespace tj::test
