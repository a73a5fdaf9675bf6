// A DavClient pointed at a scripted fake share, and helpers to write its replies.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "captured_console.h"
#include "error_text.h"
#include "fake_share.h"
#include "http/request.h"
#include "webdav/dav_client.h"

namespace tj::webdav::testing {

using test::CapturedConsole;
using test::errorOf;
using test::FakeShare;
using test::RecordedRequest;
using test::ScriptedReply;

// GoogleTest builds a new fixture object for each test, so no script or recorded request carries
// over from one test to the next.
class ShareTest : public ::testing::Test {
 protected:
  using Script = std::function<ScriptedReply(const RecordedRequest&)>;

  void answer(Script next) { share.setHandler(std::move(next)); }

  // An empty root stands for the share's own "/dav/" folder, so a test cannot pass an empty root
  // on to DavClient through this helper.
  std::unique_ptr<DavClient> makeClient(std::string user = "u", std::string password = "p",
                                        std::string root = {}) {
    if (root.empty()) root = share.baseUrl() + "/dav/";
    return std::make_unique<DavClient>(root, std::move(user), std::move(password));
  }

  // A client whose first request (the probe) has already settled an open share.
  std::unique_ptr<DavClient> openClient() {
    // This replaces whatever script was set before and stays in force afterwards, so a test sets
    // its own answers after calling openClient, not before.
    answer([](const RecordedRequest&) { return ScriptedReply::withStatus(200); });
    auto client = makeClient();
    // EXPECT_TRUE is used because the ASSERT macros return without a value, which a function
    // returning a client cannot do. The probe's requests are then cleared, so that requests()
    // holds just what the test itself causes.
    EXPECT_TRUE(client->probeCredentials());
    share.clearRequests();
    return client;
  }

  std::vector<RecordedRequest> requests() const { return share.requests(); }

  FakeShare share{[](const RecordedRequest&) { return ScriptedReply::withStatus(200); }};
};

// A file's whole content, gathered from the pieces readFile hands on.
inline Result<std::string> readWhole(DavClient& client, std::string_view path) {
  // Pieces are appended in the order they come. When the read fails, the content gathered so far
  // is dropped and the error alone is returned.
  std::string content;
  Status read = client.readFile(
      path, [&](std::span<const char> piece) { content.append(piece.data(), piece.size()); });
  if (!read) return fail(read.error());
  return content;
}

// The reply is taken and returned by value, so calls can be nested to add several headers. A
// header is appended and does not replace an earlier one of the same name.
inline ScriptedReply withHeader(ScriptedReply reply, std::string name, std::string value) {
  reply.headers.emplace_back(std::move(name), std::move(value));
  return reply;
}

// Each line becomes a WWW-Authenticate header of its own, in the given order, not one header
// joined by commas. The header's name stays the same whatever status is passed.
inline ScriptedReply challenge(std::vector<std::string> lines, int status = 401) {
  ScriptedReply reply = ScriptedReply::withStatus(status);
  for (auto& line : lines) reply.headers.emplace_back("WWW-Authenticate", std::move(line));
  return reply;
}

// One "response" element with one property set.
inline std::string davResponse(const std::string& href, bool folder, const std::string& length = "",
                               const std::string& status = "HTTP/1.1 200 OK") {
  // The arguments go into the XML unescaped, so a caller writes "&amp;" for an ampersand in href
  // and does any percent-encoding beforehand.
  std::string out = "<D:response><D:href>" + href + "</D:href><D:propstat><D:prop>";
  out += folder ? "<D:resourcetype><D:collection/></D:resourcetype>" : "<D:resourcetype/>";
  // An empty length leaves the element out altogether, which differs from "0", the length of an
  // empty file.
  if (!length.empty()) out += "<D:getcontentlength>" + length + "</D:getcontentlength>";
  out += "</D:prop><D:status>" + status + "</D:status></D:propstat></D:response>";
  return out;
}

// The root element declares the D prefix that davResponse uses, so those elements belong inside
// this body. Passing close as false omits the end tag and gives a document that is cut short.
inline ScriptedReply multistatus(const std::string& responses, bool close = true) {
  std::string body = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<D:multistatus xmlns:D=\"DAV:\">";
  body += responses;
  if (close) body += "</D:multistatus>";
  ScriptedReply reply = ScriptedReply::withStatus(207, std::move(body));
  reply.headers.emplace_back("Content-Type", "application/xml; charset=utf-8");
  return reply;
}

}  // namespace tj::webdav::testing
