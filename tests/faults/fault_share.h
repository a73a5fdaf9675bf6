// The sample tree on the in-memory share, behind Basic credentials; a fault set on it answers
// chosen requests instead of the share (through the tree's override hook). Records which moves
// the share carried out, so a test can check that every file of the sample is on the share
// once, under its old or its new name.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "fake_dav_tree.h"
#include "fake_share.h"
#include "run_tool.h"
#include "sample_tree.h"

namespace tj::test {

inline constexpr std::string_view kUser = "tj@example.com";
inline constexpr std::string_view kPassword = "Qv3NeverShownPw7x";

// The share path of a request ("云盘管理/日志/机电学院/logs"), decoded, without the root
// prefix and the slashes at either end.
std::string sharePath(const RecordedRequest& request);

bool isRequest(const RecordedRequest& request, std::string_view method, std::string_view path);

// Fails the test when the tool's output shows the password or the Basic credentials.
void expectNoSecret(const RunResult& run);

class FaultShare {
 public:
  // Returns the reply to send instead of the share's, or nullopt to let the share answer.
  using Fault = FakeDavTree::Override;

  FaultShare();

  void setFault(Fault fault);
  // Each connection serves one request: the reply goes out without "Connection: close", and
  // the next request on that connection finds it closed, unanswered (as a load balancer in
  // front of a share can behave). Those unanswered requests are recorded too.
  void closeEachConnectionAfterItsReply() { closeEach_ = true; }
  // A run of the tool against the share; `extra` adds to (or replaces) its environment.
  RunResult run(std::string period = "2024_04", const Environment& extra = {});
  Environment environment() const;

  // Every file of the sample is on the share once, and nothing else: under its ".txt" name
  // when the share carried out its move, else under its own name. Each sample file's content
  // begins with its own path, so the content under a name tells which file sits there: two
  // files that traded names fail the check too.
  void expectEveryFileOnceUnderItsOldOrNewName() const;
  std::set<std::string> moved() const;

  const SampleTree& sample() const { return sample_; }
  FakeDavTree& tree() { return tree_; }
  FakeShare& share() { return share_; }

 private:
  ScriptedReply answer(const RecordedRequest& request);

  SampleTree sample_ = SampleTree::standard();
  FakeDavTree tree_;
  mutable std::mutex mutex_;
  std::set<std::string> moved_;  // share paths of the moved files, before the move
  bool closeEach_ = false;
  std::set<int> servedConnections_;
  FakeShare share_;
};

}  // namespace tj::test
