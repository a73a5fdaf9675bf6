/*
 * Checks the in-memory share by passing hand-built requests straight to handle(), with no server
 * or connection between. Each test fills its own tree through the helpers, sends requests and
 * compares statuses, listed hrefs or the tree's final paths. The order of the requests matters
 * where one changes what the next one meets.
 */
#include "fake_dav_tree.h"

#include <gtest/gtest.h>

#include <regex>

namespace tj::test {
namespace {

// The same folder in two forms: the helpers take the plain path relative to the root, while
// requests and hrefs use the prefix, upper-case escapes of the UTF-8 bytes and a final "/".
const std::string kStart = "云盘管理/日志/机电学院";
const std::string kStartEscaped =
    "/dav/%E4%BA%91%E7%9B%98%E7%AE%A1%E7%90%86/%E6%97%A5%E5%BF%97/"
    "%E6%9C%BA%E7%94%B5%E5%AD%A6%E9%99%A2/";

RecordedRequest request(std::string method, std::string target, HeaderList headers = {}) {
  RecordedRequest r;
  r.method = std::move(method);
  r.target = std::move(target);
  r.version = "HTTP/1.1";
  r.headers = std::move(headers);
  return r;
}

// Returns the hrefs in document order, still escaped as the XML holds them.
std::vector<std::string> hrefs(const std::string& xml) {
  std::vector<std::string> found;
  std::regex href("<D:href>([^<]*)</D:href>");
  for (std::sregex_iterator it(xml.begin(), xml.end(), href), end; it != end; ++it) {
    found.push_back((*it)[1]);
  }
  return found;
}

TEST(FakeDavTreeTest, PropfindListsTheFolderFirstThenChildrenInInsertionOrder) {
  FakeDavTree tree;
  // "z" is added before "a#sub", so a listing sorted by name would fail. The file inside the
  // subfolder must not appear at Depth 1.
  tree.addFile(kStart + "/z 2024_04.log", "文件上传成功！");
  tree.addFolder(kStart + "/a#sub");
  tree.addFile(kStart + "/a#sub/deep.txt", "x");

  auto reply = tree.handle(request("PROPFIND", kStartEscaped, {{"Depth", "1"}}));
  ASSERT_EQ(reply.status, 207);
  EXPECT_EQ(hrefs(reply.body),
            (std::vector<std::string>{kStartEscaped, kStartEscaped + "z%202024_04.log",
                                      kStartEscaped + "a%23sub/"}));
  EXPECT_NE(reply.body.find("<D:multistatus xmlns:D=\"DAV:\">"), std::string::npos);
  // The folder itself carries the collection mark; the file its length and no mark.
  std::regex folderFirst("^[^]*?<D:response>[^]*?<D:collection/>[^]*?</D:response>");
  EXPECT_TRUE(std::regex_search(reply.body, folderFirst));
  // Seven characters of three UTF-8 bytes each make 21: the length counts bytes.
  EXPECT_NE(reply.body.find("<D:getcontentlength>21</D:getcontentlength>"), std::string::npos);
  EXPECT_NE(reply.body.find("<D:displayname>z 2024_04.log</D:displayname>"), std::string::npos);
  // Only the shape of the date is checked, not its value.
  EXPECT_TRUE(std::regex_search(
      reply.body, std::regex("<D:getlastmodified>[A-Z][a-z]{2}, \\d\\d [A-Z][a-z]{2} \\d{4} "
                             "\\d\\d:\\d\\d:\\d\\d GMT</D:getlastmodified>")));

  auto depthZero = tree.handle(request("PROPFIND", kStartEscaped, {{"Depth", "0"}}));
  EXPECT_EQ(hrefs(depthZero.body).size(), 1u);
  // One path is missing below the prefix, the other lies outside it; both give 404.
  EXPECT_EQ(tree.handle(request("PROPFIND", "/dav/missing/")).status, 404);
  EXPECT_EQ(tree.handle(request("PROPFIND", "/elsewhere/")).status, 404);
  EXPECT_EQ(tree.handle(request("GET", kStartEscaped + "z%202024_04.log")).body, "文件上传成功！");
  EXPECT_EQ(tree.handle(request("GET", "/dav/nothing.txt")).status, 404);
}

TEST(FakeDavTreeTest, MoveAndMkcolAnswerWithWebDavStatuses) {
  struct Case {
    std::string method, target, destination, overwrite;
    int status;
  };
  const std::string host = "http://127.0.0.1:1";
  // The rows run in order on one tree, and each depends on those before it. The first makes a.txt,
  // so the second is refused and the third replaces it; "new/deeper" can be made only after "new",
  // and only then does the move of c.log find its parent folder. The last destination is escaped
  // and must be stored decoded.
  const std::vector<Case> cases = {
      {"MOVE", "/dav/f/a.log", host + "/dav/f/a.txt", "T", 201},
      {"MOVE", "/dav/f/b.log", host + "/dav/f/a.txt", "F", 412},
      {"MOVE", "/dav/f/b.log", host + "/dav/f/a.txt", "T", 204},
      {"MOVE", "/dav/f/gone.log", host + "/dav/f/x.txt", "T", 404},
      {"MOVE", "/dav/f/c.log", host + "/dav/new/deeper/c.txt", "T", 409},
      {"MKCOL", "/dav/new/deeper/", "", "", 409},
      {"MKCOL", "/dav/new/", "", "", 201},
      {"MKCOL", "/dav/new", "", "", 405},
      {"MKCOL", "/dav/new/deeper/", "", "", 201},
      {"MOVE", "/dav/f/c.log", host + "/dav/new/deeper/c%20%25.txt", "T", 201},
  };
  FakeDavTree tree;
  tree.addFile("f/a.log", "A");
  tree.addFile("f/b.log", "B");
  tree.addFile("f/c.log", "C");
  for (const auto& c : cases) {
    HeaderList headers;
    // MKCOL rows have no destination and send no headers.
    if (!c.destination.empty())
      headers = {{"Destination", c.destination}, {"Overwrite", c.overwrite}};
    EXPECT_EQ(tree.handle(request(c.method, c.target, headers)).status, c.status)
        << c.method << " " << c.target << " -> " << c.destination;
  }
  EXPECT_EQ(tree.listPaths(), (std::vector<std::string>{"f/", "f/a.txt", "new/", "new/deeper/",
                                                        "new/deeper/c %.txt"}));
  EXPECT_EQ(tree.filePaths(), (std::vector<std::string>{"f/a.txt", "new/deeper/c %.txt"}));
  // "B" shows that the permitted overwrite took effect and that the refused one did not remove
  // b.log.
  EXPECT_EQ(tree.content("f/a.txt"), "B");
}

// A moved entry keeps its place in its new folder's listing, unless the tree lists entries in
// the order they arrived: then it comes after the entries the folder held already.
TEST(FakeDavTreeTest, AMovedEntryKeepsItsPlaceOrComesLastInArrivalOrder) {
  for (bool arrivalOrder : {false, true}) {
    FakeDavTree tree;
    // "f" gets number 1 and the files 2, 3 and 4. The moved file keeps 2 and stays first, or takes
    // 5 in arrival order and comes last.
    tree.addFile("f/a.log", "A");
    tree.addFile("f/b.txt", "B");
    tree.addFile("f/c.txt", "C");
    if (arrivalOrder) tree.listInArrivalOrder();
    ASSERT_EQ(tree.handle(request("MOVE", "/dav/f/a.log",
                                  {{"Destination", "http://127.0.0.1:1/dav/f/a.txt"}}))
                  .status,
              201);
    auto reply = tree.handle(request("PROPFIND", "/dav/f/", {{"Depth", "1"}}));
    EXPECT_EQ(hrefs(reply.body), arrivalOrder
                                     ? (std::vector<std::string>{"/dav/f/", "/dav/f/b.txt",
                                                                 "/dav/f/c.txt", "/dav/f/a.txt"})
                                     : (std::vector<std::string>{"/dav/f/", "/dav/f/a.txt",
                                                                 "/dav/f/b.txt", "/dav/f/c.txt"}));
  }
}

TEST(FakeDavTreeTest, BasicCredentialsAndOverrideHook) {
  FakeDavTree tree;
  tree.addFile("a.txt", "A");
  // The colon in the password checks that the credentials are joined and compared whole, not split
  // at a colon.
  tree.requireBasic("user", "pa:ss");
  tree.setOverride([](const RecordedRequest& r) -> std::optional<ScriptedReply> {
    if (r.target == "/dav/broken.txt") return ScriptedReply::withStatus(500);
    return std::nullopt;
  });

  auto denied = tree.handle(request("GET", "/dav/a.txt"));
  EXPECT_EQ(denied.status, 401);
  EXPECT_EQ(denied.headers, (HeaderList{{"WWW-Authenticate", "Basic realm=\"tj\""}}));
  // Well-formed credentials with a wrong password are refused just like missing ones.
  EXPECT_EQ(tree.handle(request("GET", "/dav/a.txt", {{"Authorization", "Basic dXNlcjp3cm9uZw=="}}))
                .status,
            401);
  EXPECT_EQ(
      tree.handle(request("GET", "/dav/a.txt", {{"Authorization", "Basic dXNlcjpwYTpzcw=="}})).body,
      "A");
  // Sent without credentials, yet the answer is 500 and not 401: the hook is asked before the
  // account is checked.
  EXPECT_EQ(tree.handle(request("GET", "/dav/broken.txt")).status, 500);
}

}  // namespace
}  // namespace tj::test
