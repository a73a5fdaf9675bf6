// The client against the scripted fake share: what goes on the wire, reply bodies as
// pull streams, connection reuse and failure texts.
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "fake_share.h"
#include "gzip_bytes.h"
#include "http/client.h"
#include "http/http_error.h"
#include "http/request_check.h"
#include "loopback_socket.h"
#include "real_server.h"
#include "test_bodies.h"

namespace tj::http {
namespace {

using test::FakeShare;
using test::RecordedRequest;
using test::ScriptedReply;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using Fault = ScriptedReply::Fault;
using testing::StringBody;

// Starting point for the requests here: a GET with no headers and no body, whose fields the tests
// then alter. The usual course is to script a FakeShare, send through an HttpClient, and compare
// both the reply and what share.requests() recorded, so a fault shows on either side of the wire.
Request get(std::string url) {
  Request r;
  r.method = "GET";
  r.url = std::move(url);
  return r;
}

// Reads the rest of the body with no size cap. A failed read is reported by EXPECT, since ASSERT
// cannot be used in a function that returns a value; the caller then gets "" and carries on.
std::string readAll(Reply& reply) {
  auto text = testing::readUpTo(reply, SIZE_MAX);
  EXPECT_TRUE(text) << (text ? "" : text.error()->text());
  return text ? *text : std::string();
}

TEST(ClientWire, BodylessRequestsCarryNoLengthAndAskForGzip) {
  FakeShare share([](const RecordedRequest&) { return ScriptedReply::withStatus(200, "x"); });
  HttpClient client;
  for (const char* method : {"GET", "OPTIONS", "MOVE", "MKCOL", "DELETE", "HEAD"}) {
    // Dot segments, escapes in upper-case hex and bare reserved characters all have to arrive as
    // written: tidying "/./" or "b/.." away, or escaping a second time, would name another
    // resource and fail the target check below.
    Request r = get(share.baseUrl() + "/dav/a/./b/../%E6%9C%BA/x%20y%3B$&+:=@");
    r.method = method;
    auto reply = client.send(r);
    ASSERT_TRUE(reply) << reply.error()->text();
    (void)reply->drain();
  }
  auto requests = share.requests();
  // Fatal, because requests[2] is indexed further down.
  ASSERT_EQ(requests.size(), 6u);
  for (const auto& r : requests) {
    SCOPED_TRACE(r.method);
    EXPECT_EQ(r.target, "/dav/a/./b/../%E6%9C%BA/x%20y%3B$&+:=@");
    EXPECT_FALSE(r.hasHeader("Content-Length"));
    EXPECT_FALSE(r.hasHeader("Transfer-Encoding"));
    // Comparing the whole list of values, not just the first, also catches the header being sent
    // twice.
    EXPECT_EQ(r.headerValues("Accept-Encoding"), std::vector<std::string>{"gzip"});
    EXPECT_FALSE(r.hasHeader("Accept"));
    EXPECT_EQ(r.header("User-Agent"), "tj/0.1");
    EXPECT_EQ(r.version, "HTTP/1.1");
  }
  EXPECT_EQ(requests[2].method, "MOVE");
}

TEST(ClientWire, ListingBodyGoesChunkedWithOneGzipHeader) {
  FakeShare share([](const RecordedRequest&) { return ScriptedReply::withStatus(207, "<x/>"); });
  HttpClient client;
  const std::string listing = "<d:propfind xmlns:d='DAV:'>\n\t\t\t<d:prop/>\n\t\t</d:propfind>";
  Request r = get(share.baseUrl() + "/dav/");
  r.method = "PROPFIND";
  // The test keeps its own pointer to the body so that it can look at the close count after the
  // send.
  auto body = std::make_shared<StringBody>(listing);
  r.body = body;
  r.headers.add("Depth", "1");
  r.headers.add("Accept", "application/xml,text/xml");
  // An empty Accept-Encoding counts as not given: the wire must carry the single default "gzip",
  // with no blank field beside it. Other empty headers are not dropped, which X-Empty checks.
  r.headers.add("Accept-Encoding", "");
  r.headers.add("X-Empty", "");
  auto reply = client.send(r);
  ASSERT_TRUE(reply) << reply.error()->text();
  EXPECT_EQ(reply->status(), 207);
  EXPECT_EQ(readAll(*reply), "<x/>");
  ASSERT_EQ(share.requests().size(), 1u);
  const auto got = share.requests()[0];
  EXPECT_EQ(got.method, "PROPFIND");
  EXPECT_TRUE(got.chunked);
  // The body goes out chunked, so a length beside it would contradict the framing. With no Expect
  // header either, the client does not ask the share for a go-ahead before the body.
  EXPECT_FALSE(got.hasHeader("Content-Length"));
  EXPECT_FALSE(got.hasHeader("Expect"));
  EXPECT_EQ(got.body, listing);
  EXPECT_EQ(got.headerValues("Accept-Encoding"), std::vector<std::string>{"gzip"});
  EXPECT_EQ(got.header("Accept"), "application/xml,text/xml");
  EXPECT_TRUE(got.hasHeader("X-Empty"));
  EXPECT_EQ(got.header("Depth"), "1");
  // A lower bound only: the body must have been closed by now, and closing it more than once is
  // allowed.
  EXPECT_GE(body->closes, 1);
}

// Easy handles are recycled without being reset: each request sets all it uses, so nothing of
// a listing (body, method word, headers, coding) reaches the requests after it.
TEST(ClientReuse, ARecycledHandleCarriesNothingOfTheLastRequest) {
  // The status and text depend on the method the share saw, so a method word left over from the
  // previous request would show in the reply as well as in the record.
  FakeShare share([](const RecordedRequest& r) {
    return ScriptedReply::withStatus(r.method == "PROPFIND" ? 207 : 200, "body of " + r.method);
  });
  HttpClient client;
  Request listing = get(share.baseUrl() + "/dav/");
  listing.method = "PROPFIND";
  listing.headers.add("Depth", "1");
  listing.headers.add("Accept", "application/xml");
  listing.headers.add("Accept-Encoding", "identity");
  // The order matters: a listing with a body is followed first by HEAD, then by plain requests,
  // and a second listing is followed by a GET. Leftovers would show in the request after a
  // listing, and HEAD's lack of a body must not stick to the GET behind it.
  for (const char* method : {"PROPFIND", "HEAD", "GET", "MOVE", "PROPFIND", "GET"}) {
    // Converted to std::string because comparing two char pointers would compare addresses, not
    // words.
    Request r = std::string(method) == "PROPFIND" ? listing : get(share.baseUrl() + "/dav/f");
    r.method = method;
    // Each listing gets a body object of its own; one set on `listing` would be shared by its
    // copies and could already have been read.
    if (r.method == "PROPFIND") r.body = std::make_shared<StringBody>("<x/>");
    auto reply = client.send(r);
    ASSERT_TRUE(reply) << reply.error()->text();
    // The share scripts "body of HEAD" too, but a reply to HEAD carries no body, so the read must
    // end at once with nothing.
    EXPECT_EQ(readAll(*reply), std::string(method) == "HEAD" ? "" : "body of " + r.method);
  }
  const auto requests = share.requests();
  ASSERT_EQ(requests.size(), 6u);
  // All six requests share one connection, since each body is read to its end before the next
  // request starts.
  EXPECT_EQ(share.connectionCount(), 1);
  for (const auto& r : requests) {
    SCOPED_TRACE(r.method);
    EXPECT_FALSE(r.hasHeader("Content-Length"));
    EXPECT_FALSE(r.hasHeader("Expect"));
    if (r.method == "PROPFIND") {
      EXPECT_TRUE(r.chunked);
      EXPECT_EQ(r.body, "<x/>");
      EXPECT_EQ(r.header("Depth"), "1");
      EXPECT_EQ(r.header("Accept"), "application/xml");
      // The caller's own coding replaces the default instead of joining it; the plain requests
      // below must be back to "gzip", so the replacement lasts for one request only.
      EXPECT_EQ(r.headerValues("Accept-Encoding"), std::vector<std::string>{"identity"});
      continue;
    }
    EXPECT_EQ(r.target, "/dav/f");
    EXPECT_FALSE(r.hasHeader("Transfer-Encoding"));
    EXPECT_EQ(r.body, "");
    EXPECT_FALSE(r.hasHeader("Depth"));
    EXPECT_FALSE(r.hasHeader("Accept"));
    EXPECT_EQ(r.headerValues("Accept-Encoding"), std::vector<std::string>{"gzip"});
  }
  EXPECT_EQ(requests[1].method, "HEAD");
  EXPECT_EQ(requests[2].method, "GET");
  EXPECT_EQ(requests[3].method, "MOVE");
  EXPECT_EQ(requests[5].method, "GET");
}

// Log lines: more than the transfer buffers at once, once decoded.
std::string logLines(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    // A line is 51 bytes plus the digits of i, the seven wide characters taking 21 of them. 40000
    // lines come to 2,228,890 bytes.
    text += "2024/04/01 08:00:01 img_" + std::to_string(i) + ".jpg 文件上传成功！\n";
  }
  return text;
}

TEST(ClientGzip, CodedRepliesAreReadDecodedInPiecesOfAnySize) {
  const std::string first = logLines(40000), second = "and a second member\n";
  ScriptedReply oneMember = ScriptedReply::withStatus(200, first);
  oneMember.gzip = true;
  // The header and the coded bytes are written out here instead of setting `gzip`, which allows an
  // odd spelling and two members back to back. Coding names are matched without regard to case,
  // and the members' texts must come out joined.
  ScriptedReply twoMembers{.headers = {{"Content-Encoding", "GZip"}},
                           .body = test::gzipped(first) + test::gzipped(second),
                           .chunked = true};
  // A coding named on an empty body is a valid empty reply, not a gzip stream that was cut short.
  ScriptedReply noBody{.headers = {{"Content-Encoding", "gzip"}}};
  // The old name of the same coding, which a recipient takes as gzip.
  ScriptedReply oldName{.headers = {{"Content-Encoding", "x-gzip"}}, .body = test::gzipped(second)};
  struct Case {
    const char* name;
    ScriptedReply reply;
    std::string text;
  };
  const Case cases[] = {
      {"one member", oneMember, first},
      {"two members, chunked", twoMembers, first + second},
      {"no body", noBody, ""},
      {"named x-gzip", oldName, second},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeShare share([&](const RecordedRequest&) { return c.reply; });
    HttpClient client;
    auto reply = client.send(get(share.baseUrl() + "/f"));
    ASSERT_TRUE(reply) << reply.error()->text();
    // Both headers describe the coded bytes. Once the client decodes, they would mislead a caller
    // who trusts the length or decodes again, so they are taken out of the reply.
    EXPECT_FALSE(reply->headers().has("Content-Encoding"));
    EXPECT_FALSE(reply->headers().has("Content-Length"));
    std::string got;
    // Seven bytes is far less than the decoder can yield at once and no multiple of three, so
    // decoded text has to be kept between reads and characters are split across them.
    char piece[7];
    for (;;) {
      auto n = reply->read(piece);
      ASSERT_TRUE(n) << n.error()->text();
      ASSERT_LE(*n, sizeof piece);
      // A read of zero bytes marks the end of the body; a failure comes back as an error instead,
      // so the two cannot be confused.
      if (*n == 0) break;
      got.append(piece, *n);
    }
    // A plain comparison, as EXPECT_EQ would print megabytes of text on a mismatch.
    EXPECT_TRUE(got == c.text) << got.size() << " bytes of " << c.text.size();
  }
}

TEST(ClientGzip, CallersOwnCodingIsSentAndLeftCoded) {
  FakeShare share([](const RecordedRequest&) {
    auto reply = ScriptedReply::withStatus(200, "plain text");
    reply.gzip = true;
    return reply;
  });
  HttpClient client;
  Request r = get(share.baseUrl() + "/f");
  // By naming codings itself the caller takes over the decoding: even though gzip is listed, the
  // body stays coded and Content-Encoding stays in the reply to say so.
  r.headers.add("Accept-Encoding", "identity, gzip");
  auto reply = client.send(r);
  ASSERT_TRUE(reply) << reply.error()->text();
  EXPECT_EQ(reply->headers().first("Content-Encoding"), "gzip");
  std::string raw = readAll(*reply);
  ASSERT_GE(raw.size(), 2u);
  EXPECT_EQ(static_cast<unsigned char>(raw[0]), 0x1F);  // gzip magic: not decoded
  EXPECT_EQ(share.requests()[0].headerValues("Accept-Encoding"),
            std::vector<std::string>{"identity, gzip"});
}

TEST(ClientStream, BodyIsPulledWhileOtherRequestsRun) {
  std::string big;
  // A repeating alphabet makes misplaced data visible: a lost or doubled block shifts the letters
  // unless its size is a multiple of 26.
  for (int i = 0; i < 400000; ++i) big += static_cast<char>('a' + i % 26);
  FakeShare share([&](const RecordedRequest& r) {
    return r.path() == "/big" ? ScriptedReply::withStatus(200, big)
                              : ScriptedReply::withStatus(200, "small");
  });
  HttpClient client;
  auto first = client.send(get(share.baseUrl() + "/big"));
  ASSERT_TRUE(first) << first.error()->text();
  char piece[1000];
  auto n = first->read(piece);
  ASSERT_TRUE(n);
  // One read may return less than the room offered, so only the reported count is taken.
  std::string got(piece, *n);
  // A nested request while the big body is still open.
  auto second = client.send(get(share.baseUrl() + "/small"));
  ASSERT_TRUE(second) << second.error()->text();
  EXPECT_EQ(readAll(*second), "small");
  // The first body must resume exactly where it was left; serving the nested request may neither
  // drop nor repeat bytes of it.
  got += readAll(*first);
  EXPECT_EQ(got, big);
}

// The body through readPiece with a room of `room` bytes: pieces shown in the transfer's
// buffer, or copied into the room when decoded.
Result<std::string> readPieces(Reply& reply, size_t room) {
  std::vector<char> space(room);
  std::string text;
  for (;;) {
    Result<std::span<const char>> piece = reply.readPiece(space);
    if (!piece) return fail(piece.error());
    if (piece->empty()) return text;
    // The bound also holds for pieces shown in the transfer's buffer, where nothing is copied into
    // the room and an oversized piece would otherwise go unnoticed.
    EXPECT_LE(piece->size(), room);
    // Copied out before the next call, because the piece may lie in the room, which later pieces
    // are written into.
    text.append(piece->data(), piece->size());
  }
}

TEST(ClientStream, PiecesAreTheBodyInOrderThroughPausesAndNestedRequests) {
  std::string big;
  for (int i = 0; i < 900000; ++i) big += static_cast<char>('a' + i % 26);
  const std::string lines = logLines(20000);
  FakeShare share([&](const RecordedRequest& r) {
    if (r.path() == "/coded") {
      return ScriptedReply{.headers = {{"Content-Encoding", "gzip"}}, .body = test::gzipped(lines)};
    }
    return r.path() == "/big" ? ScriptedReply::withStatus(200, big)
                              : ScriptedReply::withStatus(200, "small");
  });
  HttpClient client;
  // The pairs hold references to the expected texts, which avoids copying about a megabyte for
  // each; `big` and `lines` outlive the loop.
  for (const auto& [path, expected] :
       {std::pair<std::string, const std::string&>{"/big", big},
        std::pair<std::string, const std::string&>{"/coded", lines}}) {
    SCOPED_TRACE(path);
    auto reply = client.send(get(share.baseUrl() + path));
    ASSERT_TRUE(reply) << reply.error()->text();
    char room[7000];
    auto first = reply->readPiece(room);
    ASSERT_TRUE(first) << first.error()->text();
    // Taken as a copy before the nested request, since the piece may point into a buffer of the
    // transfer that is still running.
    std::string got(first->data(), first->size());
    // A nested request while the body is open, more of it waiting in the transfer.
    auto nested = client.send(get(share.baseUrl() + "/small"));
    ASSERT_TRUE(nested) << nested.error()->text();
    // With room for 3 bytes, the 5 of "small" need at least two pieces. A failed read turns into
    // "failed" and so shows up as a mismatch.
    EXPECT_EQ(readPieces(*nested, 3).value_or("failed"), "small");
    auto rest = readPieces(*reply, 7000);
    ASSERT_TRUE(rest) << rest.error()->text();
    EXPECT_EQ(got + *rest, expected);
  }
}

TEST(ClientReuse, BodiesReadOrDrainedKeepTheirConnection) {
  FakeShare share([](const RecordedRequest& r) {
    return r.path() == "/401" ? ScriptedReply::withStatus(401, std::string(3000, 'n'))
                              : ScriptedReply::withStatus(200, "ok");
  });
  HttpClient client;
  for (int i = 0; i < 3; ++i) {
    auto reply = client.send(get(share.baseUrl() + "/f"));
    ASSERT_TRUE(reply);
    EXPECT_EQ(readAll(*reply), "ok");
    reply->close();
  }
  for (int i = 0; i < 3; ++i) {
    auto refused = client.send(get(share.baseUrl() + "/401"));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status(), 401);
    refused->close();  // closed unread, like a discarded challenge
  }
  // Three bodies read to the end and three closed unread, yet one connection: close() has to deal
  // with the 3000 unread bytes without giving the connection up.
  EXPECT_EQ(share.connectionCount(), 1);
  for (const auto& r : share.requests()) EXPECT_EQ(r.connection, 1);
}

TEST(ClientReuse, LargeBodyClosedEarlyDoesNotBlockTheNextRequest) {
  // At 8 MiB the body is far larger than the ten bytes read from it, so most of it is still to
  // come at close(). The connection count is not checked: giving the connection up is as
  // acceptable as keeping it.
  const std::string big(8 * 1024 * 1024, 'b');
  FakeShare share([&](const RecordedRequest& r) {
    return r.path() == "/big" ? ScriptedReply::withStatus(200, big)
                              : ScriptedReply::withStatus(200, "next");
  });
  HttpClient client;
  for (int i = 0; i < 3; ++i) {
    auto reply = client.send(get(share.baseUrl() + "/big"));
    ASSERT_TRUE(reply);
    char piece[10];
    ASSERT_TRUE(reply->read(piece));
    reply->close();
    auto next = client.send(get(share.baseUrl() + "/next"));
    ASSERT_TRUE(next) << next.error()->text();
    EXPECT_EQ(readAll(*next), "next");
  }
}

TEST(ClientStream, BrokenBodiesFailTheRead) {
  struct Case {
    const char* name;
    ScriptedReply reply;
    const char* words;
  };
  ScriptedReply truncated = ScriptedReply::withStatus(200, std::string(5000, 't'));
  truncated.fault = Fault::TruncateBody;
  ScriptedReply reset = ScriptedReply::withStatus(200, std::string(5000, 'r'));
  reset.fault = Fault::ResetMidBody;
  ScriptedReply badChunks;
  // One good chunk of five bytes comes first, then "zz" where a hexadecimal chunk size belongs, so
  // the failure arises in the middle of a body that began well.
  badChunks.raw = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\nzz\r\n";
  badChunks.fault = Fault::CloseAfter;
  // gzip: whole on the wire, but the coding inside is damaged; or cut on the wire.
  const std::string coded = test::gzipped(logLines(2000));
  // The framing of these replies is intact, so any failure must come from the decoder and not from
  // the transfer.
  auto gzipBody = [](std::string body) {
    return ScriptedReply{.headers = {{"Content-Encoding", "gzip"}}, .body = std::move(body)};
  };
  std::string damaged = coded;
  // A gzip member ends in eight bytes: a four-byte CRC-32, then a four-byte length. Six from the
  // end is the third byte of the CRC, so the data itself still decodes and only the check fails.
  damaged[damaged.size() - 6] ^= 0x55;  // in the check value
  // The same coding, but cut by the transfer: the expected words blame the reply body, not the
  // gzip stream, so the cause on the wire is what gets reported.
  ScriptedReply gzipCutOnTheWire = ScriptedReply::withStatus(200, logLines(2000));
  gzipCutOnTheWire.gzip = true;
  gzipCutOnTheWire.fault = Fault::TruncateBody;
  const Case cases[] = {
      {"truncated", truncated, "cut short"},
      {"reset", reset, "connection reset"},
      {"bad chunks", badChunks, "broken chunked coding"},
      {"gzip cut inside the coding", gzipBody(coded.substr(0, coded.size() / 2)),
       "reply body could not be decoded (gzip stream cut short)"},
      {"gzip damaged", gzipBody(damaged), "reply body could not be decoded (incorrect data check)"},
      {"gzip with data after its end", gzipBody(coded + "\r\n"),
       "reply body could not be decoded (data after the end of the gzip stream)"},
      {"gzip cut on the wire", gzipCutOnTheWire, "reply body cut short"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeShare share([&](const RecordedRequest&) { return c.reply; });
    HttpClient client;
    std::string url = share.baseUrl() + "/f";
    // Both ways of reading must report the same failure. They run on one client, so the second
    // round also shows that a broken body does not spoil the request after it.
    for (bool inPieces : {false, true}) {
      SCOPED_TRACE(inPieces ? "read in pieces" : "read into a buffer");
      auto reply = client.send(get(url));
      // The send itself succeeds, as status and headers are sound; the failure may only appear
      // when the body is read.
      ASSERT_TRUE(reply) << reply.error()->text();
      auto body = inPieces ? readPieces(*reply, 1000) : testing::readUpTo(*reply, SIZE_MAX);
      ASSERT_FALSE(body);
      EXPECT_THAT(body.error()->text(), StartsWith("Get \"" + url + "\": "));
      EXPECT_THAT(body.error()->text(), HasSubstr(c.words));
    }
  }
}

// Two lengths for one body: the reply fails at once instead of waiting for the longer one
// (the share keeps the connection open after the five bytes). Lengths that agree are read.
TEST(ClientFailure, ContentLengthsThatDisagreeFailTheReplyAtOnce) {
  struct Case {
    const char* name;
    std::string lengthFields;
    bool agree;
  };
  const Case cases[] = {
      {"two fields", "Content-Length: 5\r\nContent-Length: 7\r\n", false},
      {"the longer first", "Content-Length: 7\r\ncontent-length: 5\r\n", false},
      {"a list in one field", "Content-Length: 5, 7\r\n", false},
      {"two equal fields", "Content-Length: 5\r\nContent-Length: 5\r\n", true},
      {"an equal list", "Content-Length: 5,5\r\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each length field ends its own line, so the added CR LF closes the header block. The body is
    // the five bytes "hello", which satisfies a length of 5 and leaves a reader that believed 7
    // waiting for two more.
    ScriptedReply reply{.raw = "HTTP/1.1 200 OK\r\n" + c.lengthFields + "\r\nhello"};
    FakeShare share([&](const RecordedRequest&) { return reply; });
    ClientSettings settings;
    settings.idleTimeout = std::chrono::seconds(3);  // a failure of the check does not hang
    HttpClient client(settings);
    const std::string url = share.baseUrl() + "/f";
    auto start = std::chrono::steady_clock::now();
    auto sent = client.send(get(url));
    if (c.agree) {
      ASSERT_TRUE(sent) << sent.error()->text();
      EXPECT_EQ(readAll(*sent), "hello");
    } else {
      ASSERT_FALSE(sent);
      EXPECT_EQ(sent.error()->text(),
                "Get \"" + url + "\": malformed reply (two different Content-Length values)");
      // Well below the idle timeout of 3 s, so a failure that came from waiting cannot pass for
      // the check.
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    }
  }
}

TEST(ClientFailure, RefusedConnectionAndUnresolvableName) {
  HttpClient client;
  std::string refusedUrl =
      "http://127.0.0.1:" + std::to_string(test::freeLoopbackPort()) + "/dav/%E6%9C%BA/";
  Request propfind = get(refusedUrl);
  propfind.method = "PROPFIND";
  auto refused = client.send(propfind);
  ASSERT_FALSE(refused);
  // Only the start is compared, leaving the detail in the parentheses free. The method is shown in
  // title case and the URL with its escapes untouched.
  EXPECT_THAT(refused.error()->text(),
              StartsWith("Propfind \"" + refusedUrl + "\": connection refused ("));
  // Callers can recover the concrete type behind the general error pointer, so it must really be
  // an HttpError.
  EXPECT_NE(dynamic_cast<const HttpError*>(refused.error().get()), nullptr);

  // A label longer than DNS allows fails inside the resolver, without any query.
  std::string unresolvable = "http://" + std::string(70, 'a') + ".invalid/x";
  auto lookup = client.send(get(unresolvable));
  ASSERT_FALSE(lookup);
  EXPECT_THAT(lookup.error()->text(),
              StartsWith("Get \"" + unresolvable + "\": host name not resolved ("));
}

TEST(ClientFailure, NothingIsSentForBadHeadersMethodsOrUrls) {
  FakeShare share([](const RecordedRequest&) { return ScriptedReply::withStatus(200); });
  HttpClient client;
  struct Case {
    const char* name;
    std::string method, headerName, headerValue;
    const char* words;
  };
  // The NUL case gives its length of 8 (six letters, the NUL, one more) because a string built
  // from the bare literal would stop at the NUL and be a valid value. The last case tries to slip
  // a whole request line in through the method.
  const Case cases[] = {
      {"CR LF in value", "GET", "Authorization", "Basic c2VjcmV0\r\nX-Injected: yes",
       "\"Authorization\""},
      {"LF in value", "GET", "Cookie", "a=secret\nb", "\"Cookie\""},
      {"NUL in value", "GET", "X-A", std::string("secret\0x", 8), "\"X-A\""},
      {"colon in name", "GET", "X:B", "v", "invalid header field name"},
      {"blank in name", "GET", "X B", "v", "invalid header field name"},
      {"tab in name", "GET", "X\tB", "v", "invalid header field name"},
      {"empty name", "GET", "", "v", "invalid header field name"},
      {"blank in method", "GET /x HTTP/1.1\r\nX:", "X-A", "v", "invalid request method"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Request r = get(share.baseUrl() + "/f");
    r.method = c.method;
    // Adding a bad header raises no failure here; the refusal is expected from send().
    r.headers.add(c.headerName, c.headerValue);
    auto reply = client.send(r);
    ASSERT_FALSE(reply);
    EXPECT_THAT(reply.error()->text(), HasSubstr(c.words));
    // A refused value may be a credential, so the failure names the header and leaves its value
    // out.
    EXPECT_THAT(reply.error()->text(), Not(HasSubstr("secret")));
  }
  // Escaped brackets do not mark an IPv6 address, so the colons inside them are not protected and
  // the failure speaks of the port number.
  auto badUrl = client.send(get("http://%5B::1%5D:" + std::to_string(share.port()) + "/dav/"));
  ASSERT_FALSE(badUrl);
  EXPECT_THAT(badUrl.error()->text(),
              StartsWith("Get \"http://%5B::1%5D:" + std::to_string(share.port()) +
                         "/dav/\": Port number"));
  auto ftp = client.send(get("ftp://127.0.0.1/x"));
  ASSERT_FALSE(ftp);
  EXPECT_THAT(ftp.error()->text(), HasSubstr("unsupported protocol scheme"));
  EXPECT_TRUE(share.requests().empty());
}

// A URL over the bound is named as such, shown cut (never inside a character), and not sent.
TEST(ClientFailure, UrlOverTheBoundIsNamedAndNotSent) {
  // The bound is inclusive: 1048576 bytes pass, one more does not.
  EXPECT_EQ(urlProblem(std::string(kMaxUrlBytes, 'a')), "");
  EXPECT_EQ(urlProblem(std::string(kMaxUrlBytes + 1, 'a')), "URL longer than 1048576 bytes");

  FakeShare share([](const RecordedRequest&) { return ScriptedReply::withStatus(200); });
  HttpClient client;
  const std::string base = share.baseUrl() + "/";
  // The 200th byte of the URL falls inside a three-byte character.
  const std::string start = base + std::string(198 - base.size(), 'x');
  // One byte over the bound, and 9 MiB over it, to show that the message does not grow with the
  // URL.
  for (size_t extra : {size_t{1}, size_t{9} << 20}) {
    std::string url = start + "\xE6\x9C\xBA";
    url += std::string(kMaxUrlBytes + extra - url.size(), 'y');
    for (const char* method : {"GET", "MOVE"}) {
      Request r = get(url);
      r.method = method;
      auto reply = client.send(r);
      ASSERT_FALSE(reply);
      const std::string text = reply.error()->text();
      // Checked first and fatally, so that a URL shown whole does not get printed in full by the
      // comparison after it.
      ASSERT_LT(text.size(), 300u);  // the URL shown cut, not whole
      EXPECT_EQ(text,
                titleCaseMethod(method) + " \"" + start + "...\": URL longer than 1048576 bytes");
    }
  }
  EXPECT_TRUE(share.requests().empty());
}

TEST(ClientFailure, UnusableCaFileFailsEverySend) {
  const std::string missing = "/nonexistent/tj-ca.pem";
  ClientSettings settings;
  settings.caFile = missing;
  HttpClient client(settings);
  // The failure is about the CA file and not about the connection, so it is found before anything
  // depends on a listener at that port.
  auto reply = client.send(get("https://127.0.0.1:1/"));
  ASSERT_FALSE(reply);
  EXPECT_THAT(reply.error()->text(),
              StartsWith("Get \"https://127.0.0.1:1/\": cannot read the CA file \"" + missing));

  settings.caFile = TJ_SOURCE_DIR "/CMakeLists.txt";  // readable, but no certificate
  HttpClient notPem(settings);
  auto second = notPem.send(get("https://127.0.0.1:1/"));
  ASSERT_FALSE(second);
  EXPECT_THAT(second.error()->text(), HasSubstr("holds no PEM certificate"));
}

TEST(ClientFailure, SilentTlsPeerTimesOutTheHandshake) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // Port 0 lets the system choose a free one; getsockname then writes the chosen port back into
  // the same address.
  sockaddr_in a = test::loopbackAddress(0);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(fd, 4), 0);  // connections complete in the backlog; nobody answers
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ClientSettings settings;
  // Given as 1000 milliseconds, it appears in the failure as "1 s".
  settings.tlsHandshakeTimeout = std::chrono::milliseconds(1000);
  HttpClient client(settings);
  std::string url = "https://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/";
  // The listening socket must stay open during the send, so that the TCP connection succeeds and
  // only the handshake is left waiting. It is closed before the assertions, since a fatal one
  // would return early and leak it.
  auto reply = client.send(get(url));
  ::close(fd);
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error()->text(),
            "Get \"" + url + "\": TLS failure: handshake timed out after 1 s");
}

}  // namespace
}  // namespace tj::http
