#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "share_fixture.h"
#include "webdav/listing_request.h"

namespace tj::webdav::testing {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

TEST_F(ShareTest, ProbeSendsOptionsOfTheRootWhateverTheShareAnswers) {
  for (std::string root : {share.baseUrl() + "/dav", share.baseUrl() + "/dav/"}) {
    share.clearRequests();
    answer([](const RecordedRequest&) { return ScriptedReply::withStatus(200); });
    auto client = makeClient("u", "p", root);
    EXPECT_EQ(client->rootUrl(), share.baseUrl() + "/dav/");
    ASSERT_TRUE(client->probeCredentials());
    auto seen = requests();
    ASSERT_EQ(seen.size(), 2u);  // the first request of a run goes twice
    for (const auto& r : seen) {
      EXPECT_EQ(r.method, "OPTIONS");
      EXPECT_EQ(r.target, "/dav/");
      EXPECT_EQ(r.header("Depth"), "0");
      EXPECT_FALSE(r.hasHeader("Authorization"));
      EXPECT_FALSE(r.hasContentLength);
    }
    EXPECT_EQ(seen[0].header(http::kNoRedirectHeader), "1");
    EXPECT_FALSE(seen[1].hasHeader(http::kNoRedirectHeader));
  }

  // Any answer settles the scheme; only what keeps the request from an answer fails it.
  for (int status : {204, 404, 500}) {
    answer([status](const RecordedRequest&) { return ScriptedReply::withStatus(status); });
    EXPECT_TRUE(makeClient()->probeCredentials()) << status;
  }
}

TEST_F(ShareTest, ListingSendsTheSamePropfindForEverySpellingOfThePath) {
  auto client = openClient();
  answer([](const RecordedRequest&) { return ScriptedReply::withStatus(200); });
  for (const char* path : {"a/b", "/a/b", "a/b/", "/a/b/"}) {
    EXPECT_EQ(errorOf(client->listFolder(path)), "PROPFIND /a/b/: 200") << path;
  }
  answer([](const RecordedRequest&) { return ScriptedReply::withStatus(404); });
  EXPECT_EQ(errorOf(client->listFolder("")), "PROPFIND /: 404");

  auto seen = requests();
  ASSERT_EQ(seen.size(), 5u);
  for (size_t i = 0; i < 4; ++i) {
    const auto& r = seen[i];
    EXPECT_EQ(r.method, "PROPFIND");
    EXPECT_EQ(r.target, "/dav/a/b/");
    EXPECT_EQ(r.header("Depth"), "1");
    EXPECT_EQ(r.header("Content-Type"), "application/xml;charset=UTF-8");
    EXPECT_EQ(r.header("Accept"), "application/xml,text/xml");
    EXPECT_EQ(r.header("Accept-Charset"), "utf-8");
    EXPECT_EQ(r.headerValues("Accept-Encoding"), std::vector<std::string>{"gzip"});
    EXPECT_EQ(r.body, kListingRequestText);
    EXPECT_EQ(r.body.size(), 203u);
    EXPECT_TRUE(r.chunked);
    EXPECT_FALSE(r.hasContentLength);
    EXPECT_FALSE(r.hasHeader(http::kNoRedirectHeader));
  }
  EXPECT_EQ(seen[4].target, "/dav/");
}

TEST_F(ShareTest, ListingReadsEntriesInReplyOrder) {
  auto client = openClient();
  ScriptedReply reply = multistatus(
      davResponse("/dav/%E6%9C%BA/", true) + davResponse("/dav/%E6%9C%BA/b%20c.log", false, "12") +
      davResponse("/dav/%E6%9C%BA/sub/", true, "99") +
      davResponse("/dav/%E6%9C%BA/gone", false, "1", "HTTP/1.1 404 Not Found") +
      davResponse("http://elsewhere/dav/%E6%9C%BA/a+b.txt", false, "x"));
  reply.gzip = true;
  answer([&](const RecordedRequest&) { return reply; });
  auto listing = client->listFolder("机");
  ASSERT_TRUE(listing) << errorOf(listing);
  EXPECT_EQ(requests().at(0).target, "/dav/%E6%9C%BA/");
  const auto& entries = listing->entries;
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].name, "b c.log");
  EXPECT_FALSE(entries[0].isFolder);
  EXPECT_EQ(entries[1].name, "sub");
  EXPECT_TRUE(entries[1].isFolder);
  EXPECT_EQ(entries[2].name, "a+b.txt");
  EXPECT_FALSE(entries[2].isFolder);
  EXPECT_TRUE(listing->losses.empty());
}

std::vector<std::string> lossTexts(const Listing& listing) {
  std::vector<std::string> texts;
  for (const Error& loss : listing.losses) texts.push_back(errorText(loss));
  return texts;
}

// Replies that fail the listing, and replies that stop part-way or hold an entry too large to
// read: those keep the entries read and say what was lost.
TEST_F(ShareTest, ListingOutcomesOfOddReplies) {
  auto client = openClient();
  const std::string folder = davResponse("/dav/a/", true);
  const std::string file1 = davResponse("/dav/a/1", false);
  const std::string file2 = davResponse("/dav/a/2", false);
  const std::string brokenOff = "Warning: listing of /a/ broken off after ";
  auto utf16 = [](std::string_view text) {
    std::string out = "\xFF\xFE";
    for (char c : text) out += std::string{c, '\0'};
    return out;
  };
  std::string nested = "<D:response><D:href>/dav/a/deep</D:href>";
  for (int i = 0; i < 300; ++i) nested += "<D:x>";
  const std::string longHref = "/dav/a/" + std::string(2 << 20, 'h');
  struct Case {
    std::string name;
    ScriptedReply reply;
    std::string error;
    size_t entries;
    std::vector<std::string> losses;
  } cases[] = {
      {"no response element", multistatus(""), "", 0, {}},
      {"first response is a file",
       multistatus(davResponse("/dav/a/x", false) + folder),
       "ReadDir /a/: 405",
       0,
       {}},
      {"first response has no 200 set",
       multistatus(davResponse("/dav/a/", true, "", "HTTP/1.1 404 Not Found")),
       "ReadDir /a/: 405",
       0,
       {}},
      {"no namespace",
       ScriptedReply::withStatus(207,
                                 "<multistatus><response><href>/dav/a/</href><propstat><prop>"
                                 "<resourcetype><collection/></resourcetype></prop>"
                                 "<status>HTTP/1.1 200 OK</status></propstat></response>"
                                 "</multistatus>"),
       "ReadDir /a/: 405",
       0,
       {}},
      {"cut inside the XML",
       multistatus(folder + file1 + "<D:response><D:href>/dav/a/2", false),
       "",
       1,
       {brokenOff + "1 entries: not well-formed XML (line 2: no element found)"}},
      {"mismatched tag",
       multistatus(folder + file1 + "<D:response></D:href>" + file2),
       "",
       1,
       {brokenOff + "1 entries: not well-formed XML (line 2: mismatched tag)"}},
      {"empty body",
       ScriptedReply::withStatus(207, ""),
       "",
       0,
       {brokenOff + "0 entries: not well-formed XML (line 1: no element found)"}},
      {"other encoding",
       ScriptedReply::withStatus(207,
                                 "<?xml version=\"1.0\" encoding=\"GBK\"?>"
                                 "<D:multistatus xmlns:D=\"DAV:\">" +
                                     folder + file1 + "</D:multistatus>"),
       "",
       0,
       {brokenOff + "0 entries: it declares encoding GBK"}},
      {"UTF-16",
       ScriptedReply::withStatus(
           207, utf16("<D:multistatus xmlns:D=\"DAV:\">" + folder + file1 + "</D:multistatus>")),
       "",
       0,
       {brokenOff + "0 entries: it arrives as UTF-16, not UTF-8"}},
      {"entity declared by the reply",
       ScriptedReply::withStatus(207,
                                 "<!DOCTYPE m [<!ENTITY e \"x\">]>\n<D:multistatus "
                                 "xmlns:D=\"DAV:\">" +
                                     folder + file1 + "<D:response>&e;" + file2),
       "",
       1,
       {brokenOff + "1 entries: a reference to an entity that is not predefined (line 2)"}},
      {"endless comment",
       multistatus(folder + file1 + "<!--" + std::string(400 * 1024, 'c'), false),
       "",
       1,
       {brokenOff + "1 entries: an XML token longer than 262144 bytes (line 2)"}},
      {"deep nesting",
       multistatus(folder + file1 + nested, false),
       "",
       1,
       {brokenOff + "1 entries: elements nested deeper than 256 levels (line 2)"}},
      {"entry over the bound",
       multistatus(folder + file1 + davResponse(longHref, false) + file2),
       "",
       2,
       {"Warning: listing of /a/ leaves out entry \"" + longHref.substr(0, 200) +
        "...\": its part of the listing is larger than 1048576 bytes"}},
  };
  for (auto& c : cases) {
    answer([&](const RecordedRequest&) { return c.reply; });
    auto listing = client->listFolder("a");
    EXPECT_EQ(errorOf(listing), c.error) << c.name;
    if (listing) {
      EXPECT_EQ(listing->entries.size(), c.entries) << c.name;
      EXPECT_EQ(lossTexts(*listing), c.losses) << c.name;
    }
  }
}

TEST_F(ShareTest, ListingWhoseBodyBreaksOffFails) {
  auto client = openClient();
  for (auto fault : {ScriptedReply::Fault::TruncateBody, ScriptedReply::Fault::ResetMidBody}) {
    ScriptedReply reply =
        multistatus(davResponse("/dav/a/", true) + davResponse("/dav/a/1", false) +
                    davResponse("/dav/a/2", false) + davResponse("/dav/a/3", false));
    reply.fault = fault;
    answer([&](const RecordedRequest&) { return reply; });
    auto entries = client->listFolder("a");
    EXPECT_THAT(errorOf(entries), StartsWith("ReadDir /a/: ")) << static_cast<int>(fault);
    EXPECT_GT(errorOf(entries).size(), std::string("ReadDir /a/: ").size());
  }
}

TEST_F(ShareTest, ListingFailureOfTheExchangeIsWrappedInTheListingWord) {
  std::string root = share.baseUrl() + "/dav/";
  int port = share.port();
  {
    // Nothing listens on the port once the share has gone.
    FakeShare gone([](const RecordedRequest&) { return ScriptedReply::withStatus(200); });
    root = gone.baseUrl() + "/dav/";
    port = gone.port();
  }
  auto client = makeClient("u", "p", root);
  auto entries = client->listFolder("a");
  EXPECT_THAT(errorOf(entries), StartsWith("ReadDir /a/: Propfind \"http://127.0.0.1:" +
                                           std::to_string(port) + "/dav/a/\": "));

  auto ipv6 = makeClient("u", "p", "http://[::1]:1/dav/");
  EXPECT_THAT(errorOf(ipv6->listFolder("a")), StartsWith("ReadDir /a/: "));
  EXPECT_FALSE(ipv6->probeCredentials());
}

TEST_F(ShareTest, ReadFileStreamsTheContentOrFails) {
  auto client = openClient();
  std::string big(300 * 1024, 'x');
  big += "文件上传成功！";
  answer([&](const RecordedRequest& r) {
    if (r.target == "/dav/a/%E6%96%87%20x.txt") return ScriptedReply::withStatus(200, big);
    return ScriptedReply::withStatus(404);
  });
  auto content = readWhole(*client, "a/文 x.txt");
  ASSERT_TRUE(content) << errorOf(content);
  EXPECT_EQ(*content, big);
  size_t pieces = 0, bytes = 0;
  ASSERT_TRUE(client->readFile("/a/文 x.txt", [&](std::span<const char> piece) {
    ++pieces;
    bytes += piece.size();
  }));
  EXPECT_EQ(bytes, big.size());
  EXPECT_GT(pieces, 1u);
  EXPECT_EQ(requests().back().method, "GET");
  EXPECT_FALSE(requests().back().hasContentLength);

  EXPECT_EQ(errorOf(readWhole(*client, "a/missing.txt")), "ReadFile a/missing.txt: 404");

  ScriptedReply cut = ScriptedReply::withStatus(200, big);
  cut.fault = ScriptedReply::Fault::TruncateBody;
  answer([&](const RecordedRequest&) { return cut; });
  auto broken = readWhole(*client, "a/x.txt");
  EXPECT_FALSE(broken);
  EXPECT_THAT(errorOf(broken), Not(StartsWith("ReadFile")));  // the read error, unchanged
}

TEST_F(ShareTest, ReadFileWrapsEveryExchangeFailure) {
  answer([](const RecordedRequest&) { return challenge({"Negotiate"}); });
  auto client = makeClient();
  EXPECT_EQ(errorOf(readWhole(*client, "a/x.txt")),
            "ReadFile a/x.txt: NoAuthenticator a/x.txt: 401");
}

TEST_F(ShareTest, MoveSendsDestinationAndOverwriteAndJudgesTheStatus) {
  auto client = openClient();
  struct Case {
    int status;
    std::string error;
  } cases[] = {{201, ""}, {204, ""}, {412, "MOVE a/机 1.log: 412"}, {500, "MOVE a/机 1.log: 500"}};
  for (const auto& c : cases) {
    answer([&](const RecordedRequest&) { return ScriptedReply::withStatus(c.status); });
    MoveOutcome moved = client->moveFile("a/机 1.log", "a/机 1.txt", true);
    EXPECT_EQ(errorOf(moved.status), c.error) << c.status;
    EXPECT_FALSE(moved.multistatus) << c.status;
  }
  (void)client->moveFile("/x.log", "/x.txt", false);
  auto seen = requests();
  EXPECT_EQ(seen[0].method, "MOVE");
  EXPECT_EQ(seen[0].target, "/dav/a/%E6%9C%BA%201.log");
  EXPECT_EQ(seen[0].header("Destination"), share.baseUrl() + "/dav/a/%E6%9C%BA%201.txt");
  EXPECT_EQ(seen[0].header("Overwrite"), "T");
  EXPECT_FALSE(seen[0].hasContentLength);
  EXPECT_EQ(seen.back().target, "/dav/x.log");
  EXPECT_EQ(seen.back().header("Destination"), share.baseUrl() + "/dav/x.txt");
  EXPECT_EQ(seen.back().header("Overwrite"), "F");
}

TEST_F(ShareTest, MoveAnsweredWithMultistatusHandsOverTheReplyAndFails) {
  auto client = openClient();
  CapturedConsole console;
  answer([](const RecordedRequest&) {
    return ScriptedReply::withStatus(207, "<a>\r\n\x1b[2Kline</a>\n");
  });
  MoveOutcome moved = client->moveFile("a/x.log", "a/x.txt", true);
  EXPECT_EQ(errorOf(moved.status), "MOVE a/x.log: 207");
  // The report as the share gave it; showing it (escaped) is the caller's.
  EXPECT_EQ(moved.multistatus, "<a>\r\n\x1b[2Kline</a>\n");

  std::string huge(200 * 1024, 'y');
  answer([&](const RecordedRequest&) { return ScriptedReply::withStatus(207, huge); });
  MoveOutcome cut = client->moveFile("b.log", "b.txt", true);
  EXPECT_EQ(errorOf(cut.status), "MOVE b.log: 207");
  EXPECT_EQ(cut.multistatus, std::string(64 * 1024, 'y') + "...[cut]");
  EXPECT_EQ(console.text(), "");  // showing the report is the caller's
}

TEST_F(ShareTest, MoveAfter409CreatesTheParentFoldersAndTriesAgain) {
  auto client = openClient();
  int moves = 0, deepest = 0;
  answer([&](const RecordedRequest& r) {
    if (r.method == "MOVE") return ScriptedReply::withStatus(++moves == 1 ? 409 : 201);
    if (r.target == "/dav/x/y/" && ++deepest == 1) return ScriptedReply::withStatus(409);
    return ScriptedReply::withStatus(201);
  });
  ASSERT_TRUE(client->moveFile("a.log", "x/y/z.txt", true).status);
  std::vector<std::string> seen;
  for (const auto& r : requests()) seen.push_back(r.method + " " + r.target);
  EXPECT_EQ(seen, (std::vector<std::string>{"MOVE /dav/a.log", "MKCOL /dav/x/y/", "MKCOL /dav/x/",
                                            "MKCOL /dav/x/y/", "MOVE /dav/a.log"}));
}

TEST_F(ShareTest, MoveGivesUpAfterThreeNewAttempts) {
  auto client = openClient();
  answer([](const RecordedRequest&) { return ScriptedReply::withStatus(409); });
  for (const char* destination : {"z.txt", "/z.txt"}) {
    share.clearRequests();
    EXPECT_EQ(errorOf(client->moveFile("z.log", destination, true).status), "MOVE z.log: 409");
    auto seen = requests();
    EXPECT_EQ(seen.size(), 4u) << destination;  // no folder to create
    for (const auto& r : seen) EXPECT_EQ(r.method, "MOVE");
  }
  // A folder part that cannot be created ends the move with the folder error.
  share.clearRequests();
  EXPECT_EQ(errorOf(client->moveFile("z.log", "q/z.txt", true).status), "MkDir /q/: 409");
}

TEST_F(ShareTest, MakeFoldersWalksDownAfter409) {
  auto client = openClient();
  struct Case {
    std::string name;
    std::function<int(const std::string& target, int count)> status;
    std::string error;
    std::vector<std::string> targets;
  } cases[] = {
      {"created", [](auto&, int) { return 201; }, "", {"/dav/a/b/"}},
      {"exists", [](auto&, int) { return 405; }, "", {"/dav/a/b/"}},
      {"forbidden", [](auto&, int) { return 403; }, "MkDir /a/b/: 403", {"/dav/a/b/"}},
      {"walk down",
       [](auto&, int count) { return count == 1   ? 409
                                     : count == 2 ? 405
                                                  : 201; },
       "",
       {"/dav/a/b/", "/dav/a/", "/dav/a/b/"}},
      {"level refused",
       [](auto&, int count) { return count == 1 ? 409 : 403; },
       "MkDir /a/: 403",
       {"/dav/a/b/", "/dav/a/"}},
  };
  for (auto& c : cases) {
    share.clearRequests();
    int count = 0;
    answer([&](const RecordedRequest& r) {
      return ScriptedReply::withStatus(c.status(r.target, ++count));
    });
    EXPECT_EQ(errorOf(client->makeFolders("a/b")), c.error) << c.name;
    std::vector<std::string> targets;
    for (const auto& r : requests()) {
      EXPECT_EQ(r.method, "MKCOL");
      targets.push_back(r.target);
    }
    EXPECT_EQ(targets, c.targets) << c.name;
  }
}

}  // namespace
}  // namespace tj::webdav::testing
