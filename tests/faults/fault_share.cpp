#include "fault_share.h"

#include <gtest/gtest.h>

namespace tj::test {
namespace {

std::string renamed(std::string path) {
  for (size_t at = 0; (at = path.find(".log", at)) != std::string::npos; at += 4) {
    path.replace(at, 4, ".txt");
  }
  return path;
}

std::string base64(std::string_view text) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  unsigned value = 0;
  int bits = -6;
  for (unsigned char c : text) {
    value = (value << 8) + c;
    bits += 8;
    while (bits >= 0) {
      out += kDigits[(value >> bits) & 0x3F];
      bits -= 6;
    }
  }
  if (bits > -6) out += kDigits[((value << 8) >> (bits + 8)) & 0x3F];
  while (out.size() % 4) out += '=';
  return out;
}

}  // namespace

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

std::string totalsLine(std::int64_t success, std::int64_t failed) {
  return std::string(kStartFolder) + " 上传成功数量为： " + std::to_string(success) +
         " 失败数量为： " + std::to_string(failed);
}

void expectNoSecret(const RunResult& run) {
  const std::string output = run.out + run.err;
  const std::string credentials = base64(std::string(kUser) + ":" + std::string(kPassword));
  EXPECT_EQ(output.find(kPassword), std::string::npos) << "password shown:\n" << output;
  EXPECT_EQ(output.find(credentials), std::string::npos) << "credentials shown:\n" << output;
}

FaultShare::FaultShare()
    : share_([this](const RecordedRequest& request) { return answer(request); }) {
  sample_.addTo(tree_);
  tree_.requireBasic(std::string(kUser), std::string(kPassword));
}

void FaultShare::setFault(Fault fault) {
  std::lock_guard lock(mutex_);
  fault_ = std::move(fault);
}

ScriptedReply FaultShare::answer(const RecordedRequest& request) {
  Fault fault;
  {
    std::lock_guard lock(mutex_);
    fault = fault_;
  }
  if (fault) {
    if (auto reply = fault(request)) return *reply;
  }
  ScriptedReply reply = tree_.handle(request);
  if (request.method == "MOVE" && (reply.status == 201 || reply.status == 204)) {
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

RunResult FaultShare::run(std::string period) {
  RunResult result = runTool({"-date", period}, environment(), std::chrono::seconds(60));
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.signal, 0);
  expectNoSecret(result);
  return result;
}

std::set<std::string> FaultShare::moved() const {
  std::lock_guard lock(mutex_);
  return moved_;
}

void FaultShare::expectFilesKept() const {
  std::set<std::string> movedNow = moved();
  std::set<std::string> expected;
  for (const SampleFile& file : sample_.files()) {
    std::string where = movedNow.contains(file.path) ? renamed(file.path) : file.path;
    expected.insert(where);
    EXPECT_EQ(tree_.content(where), file.content()) << where;
    if (where != file.path) {
      EXPECT_FALSE(tree_.exists(file.path)) << file.path;
    }
  }
  std::set<std::string> files;
  for (const std::string& path : tree_.listPaths()) {
    if (!path.ends_with("/")) files.insert(path);
  }
  EXPECT_EQ(files, expected);
}

}  // namespace tj::test
