/*
 * Runs the tool against an in-memory share and checks what it did there. Requests reach answer(),
 * which either drops them or passes them to the tree, and notes the source path of a move that
 * took effect. The final check reads those notes to decide which name each sample file should
 * have. A mutex guards the notes and the set of used connections.
 */
#include "fault_share.h"

#include <gtest/gtest.h>

#include "base64.h"
#include "renamed_path.h"

namespace tj::test {

// Decodes before it strips, so "/dav/logs/" becomes "logs", and a folder compares equal with or
// without its trailing slash.
std::string sharePath(const RecordedRequest& request) {
  std::string path = decodePercent(request.path());
  if (path.starts_with("/dav")) path.erase(0, 4);
  while (!path.empty() && path.front() == '/') path.erase(0, 1);
  while (!path.empty() && path.back() == '/') path.pop_back();
  return path;
}

bool isRequest(const RecordedRequest& request, std::string_view method, std::string_view path) {
  return request.method == method && sharePath(request) == path;
}

void expectNoSecret(const RunResult& run) {
  const std::string output = run.out + run.err;
  // Basic authentication sends the base64 of "user:password", so a printed header would not
  // contain the plain password.
  const std::string credentials = base64(std::string(kUser) + ":" + std::string(kPassword));
  EXPECT_EQ(output.find(kPassword), std::string::npos) << "password shown:\n" << output;
  EXPECT_EQ(output.find(credentials), std::string::npos) << "credentials shown:\n" << output;
}

// share_ is the last member, so it is built after and destroyed before the members that answer()
// uses.
FaultShare::FaultShare()
    : share_([this](const RecordedRequest& request) { return answer(request); }) {
  sample_.addTo(tree_);
  tree_.requireBasic(std::string(kUser), std::string(kPassword));
}

void FaultShare::setFault(Fault fault) {
  tree_.setOverride(std::move(fault));
}

ScriptedReply FaultShare::answer(const RecordedRequest& request) {
  if (closeEach_) {
    std::lock_guard lock(mutex_);
    // insert() reports false for a connection number already in the set, so only a connection's
    // first request gets past here.
    if (!servedConnections_.insert(request.connection).second) {
      return ScriptedReply::withFault(ScriptedReply::Fault::CloseBeforeHeaders);
    }
  }
  ScriptedReply reply = tree_.handle(request);
  // A move the share carried out: a success, and the source is gone. A fault's reply moves
  // nothing, whatever its status.
  if (request.method == "MOVE" && (reply.status == 201 || reply.status == 204) &&
      !tree_.exists(sharePath(request))) {
    std::lock_guard lock(mutex_);
    moved_.insert(sharePath(request));
  }
  return reply;
}

Environment FaultShare::environment() const {
  return {{"TJ_WEBDAV", share_.baseUrl() + "/dav"},
          {"TJ_USER", std::string(kUser)},
          {"TJ_SECERT", std::string(kPassword)}};
}

RunResult FaultShare::run(std::string period, const Environment& extra) {
  Environment env = environment();
  // Assigned after the defaults, so an entry in `extra` wins.
  for (const auto& [name, value] : extra) env[name] = value;
  RunResult result = runTool({"-date", period}, env, std::chrono::seconds(60));
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.signal, 0);
  expectNoSecret(result);
  return result;
}

std::set<std::string> FaultShare::moved() const {
  std::lock_guard lock(mutex_);
  return moved_;
}

void FaultShare::expectEveryFileOnceUnderItsOldOrNewName() const {
  std::set<std::string> movedNow = moved();
  std::set<std::string> expected;
  for (const SampleFile& file : sample_.files()) {
    // moved() holds old paths, so the lookup uses the sample's own name.
    std::string where = movedNow.contains(file.path) ? renamedPath(file.path) : file.path;
    expected.insert(where);
    EXPECT_EQ(tree_.content(where), file.content()) << where;
    if (where != file.path) {
      EXPECT_FALSE(tree_.exists(file.path)) << file.path;
    }
  }
  std::vector<std::string> files = tree_.filePaths();
  // Comparing whole sets also catches a stray file, which the loop over the sample cannot see.
  EXPECT_EQ(std::set<std::string>(files.begin(), files.end()), expected);
}

}  // namespace tj::test
