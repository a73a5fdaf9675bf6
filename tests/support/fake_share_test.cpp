/*
 * Tests the share over real loopback sockets, comparing the exact bytes of its replies and then
 * the requests it recorded. Each test starts a share with its own handler and talks to it through
 * a bare client, which remembers why its last read ended early. That lets the tests tell an
 * orderly close from a reset or a timeout.
 */
#include "fake_share.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace tj::test {
namespace {

using Fault = ScriptedReply::Fault;

// A bare socket client, so the share is checked without the product's HTTP code.
class RawClient {
 public:
  // Does not fail by itself when the connection is refused; a test has to check connected(). Only
  // IPv4 addresses work here.
  RawClient(const std::string& address, int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    // Two seconds without data end a read, so a share that never answers fails the test and does
    // not block it.
    timeval timeout{2, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, address.c_str(), &peer.sin_addr);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&peer), sizeof peer) == 0;
  }
  ~RawClient() { ::close(fd_); }

  bool connected() const { return connected_; }
  void send(const std::string& bytes) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error, where SIGPIPE would end the
    // test program.
    ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
  }
  // Reads until `count` bytes arrived, the peer closed, or the receive timeout.
  std::string receive(std::size_t count = SIZE_MAX) {
    std::string got;
    char buffer[4096];
    while (got.size() < count) {
      // Never asks for more than is still wanted, so the bytes of a following reply stay in the
      // socket for the next call.
      ssize_t n = ::recv(fd_, buffer, std::min(sizeof buffer, count - got.size()), 0);
      if (n <= 0) {
        // 0 stands for an orderly close. A reset leaves ECONNRESET, and a timeout leaves another
        // nonzero value. A read that gets all its bytes does not touch the field.
        lastErrno_ = n < 0 ? errno : 0;
        break;
      }
      got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
  }
  int lastErrno() const { return lastErrno_; }

 private:
  int fd_ = -1;
  bool connected_ = false;
  int lastErrno_ = 0;
};

// Puts the method and the decoded body into the reply, so one comparison shows that both were
// parsed correctly.
ScriptedReply echoBody(const RecordedRequest& request) {
  return ScriptedReply::withStatus(200, request.method + ":" + request.body);
}

TEST(FakeShareTest, RecordsRequestsAndKeepsConnectionsAlive) {
  FakeShare share(echoBody);
  RawClient client("127.0.0.1", share.port());
  ASSERT_TRUE(client.connected());

  client.send(
      "PUT /dav/a%20b?x=1 HTTP/1.1\r\nHost: h\r\nContent-Length: 5\r\nX-Two: 1\r\n"
      "x-two: 2\r\n\r\nhello");
  // Length 9 is "PUT:" plus the five bytes of "hello".
  const std::string first = "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nPUT:hello";
  EXPECT_EQ(client.receive(first.size()), first);

  // Chunked body with an extension and a trailer, and a 100-continue that must be answered.
  client.send(
      "PROPFIND /dav/ HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n"
      "Expect: 100-continue\r\n\r\n");
  // The 25 bytes are the whole interim reply. Receiving it before any chunk is sent proves that
  // the share does not wait for the body first.
  EXPECT_EQ(client.receive(25), "HTTP/1.1 100 Continue\r\n\r\n");
  // The chunks of 3 and 2 bytes join to "abcde"; neither the extension nor the trailer may end up
  // in the body.
  client.send("3;ext=1\r\nabc\r\n2\r\nde\r\n0\r\nTrailer: t\r\n\r\n");
  const std::string second = "HTTP/1.1 200 OK\r\nContent-Length: 14\r\n\r\nPROPFIND:abcde";
  EXPECT_EQ(client.receive(second.size()), second);

  RawClient other("127.0.0.1", share.port());
  other.send("GET / HTTP/1.1\r\nConnection: close\r\n\r\n");
  // With no count, this reads until the share closes, as "Connection: close" demands.
  EXPECT_EQ(other.receive(), "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nGET:");

  // All three replies have arrived, and requests are recorded before they are answered, so the log
  // is complete.
  auto requests = share.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].target, "/dav/a%20b?x=1");
  EXPECT_EQ(requests[0].path(), "/dav/a%20b");
  EXPECT_EQ(requests[0].version, "HTTP/1.1");
  EXPECT_TRUE(requests[0].hasContentLength);
  EXPECT_FALSE(requests[0].chunked);
  EXPECT_EQ(requests[0].header("x-TWO"), "1");
  EXPECT_EQ(requests[0].headerValues("X-Two"), (std::vector<std::string>{"1", "2"}));
  EXPECT_TRUE(requests[1].chunked);
  EXPECT_FALSE(requests[1].hasContentLength);
  EXPECT_EQ(requests[1].body, "abcde");
  EXPECT_FALSE(requests[2].hasHeader("Content-Length"));
  // The first two requests shared a connection, while the second client's got the next number.
  EXPECT_EQ(requests[0].connection, 1);
  EXPECT_EQ(requests[1].connection, 1);
  EXPECT_EQ(requests[2].connection, 2);
  EXPECT_EQ(share.connectionCount(), 2);
}

TEST(FakeShareTest, FormatsChunkedGzipAndBodilessReplies) {
  FakeShare share([](const RecordedRequest& request) {
    ScriptedReply reply;
    if (request.target == "/chunked") {
      reply.body = "abc";
      reply.chunked = true;
    } else if (request.target == "/gzip") {
      reply.body = "zipped";
      reply.gzip = true;
      // Closing lets the client read to the end without knowing the compressed size.
      reply.fault = Fault::CloseAfter;
    } else {
      reply.status = 204;
      reply.reason = "Nothing";
      reply.headers = {{"ETag", "\"1\""}};
    }
    return reply;
  });
  // One connection carries all three requests, so a stray byte after one reply would spoil the
  // comparison of the next.
  RawClient client("127.0.0.1", share.port());
  client.send("GET /chunked HTTP/1.1\r\n\r\n");
  const std::string chunked =
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n";
  EXPECT_EQ(client.receive(chunked.size()), chunked);
  client.send("GET /none HTTP/1.1\r\n\r\n");
  // The blank line directly after ETag shows that a 204 gets no Content-Length.
  const std::string none = "HTTP/1.1 204 Nothing\r\nETag: \"1\"\r\n\r\n";
  EXPECT_EQ(client.receive(none.size()), none);
  client.send("GET /gzip HTTP/1.1\r\n\r\n");
  std::string zipped = client.receive();
  EXPECT_NE(zipped.find("Content-Encoding: gzip\r\n"), std::string::npos);
  EXPECT_NE(zipped.find("\r\n\r\n\x1f\x8b"), std::string::npos) << "gzip magic after the headers";
  // A timeout would also have ended the read, but with a nonzero error.
  EXPECT_EQ(client.lastErrno(), 0) << "closed after the reply";
}

TEST(FakeShareTest, FaultsBreakTheConnectionAsAsked) {
  // Targets without a fault of their own get the plain ten-byte reply.
  FakeShare share([](const RecordedRequest& request) {
    ScriptedReply reply = ScriptedReply::withStatus(200, "0123456789");
    if (request.target == "/reset") reply.fault = Fault::ResetBeforeHeaders;
    if (request.target == "/truncate") reply.fault = Fault::TruncateBody;
    if (request.target == "/raw") reply.raw = "garbage\r\n";
    return reply;
  });
  {
    // Each case has its own client because the first two faults end their connection.
    RawClient client("127.0.0.1", share.port());
    client.send("GET /reset HTTP/1.1\r\n\r\n");
    EXPECT_EQ(client.receive(), "");
    EXPECT_EQ(client.lastErrno(), ECONNRESET);
  }
  {
    RawClient client("127.0.0.1", share.port());
    client.send("GET /truncate HTTP/1.1\r\n\r\n");
    // The head still promises 10 bytes, but only half of them follow before the orderly close.
    EXPECT_EQ(client.receive(), "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n01234");
    EXPECT_EQ(client.lastErrno(), 0);
  }
  {
    RawClient client("127.0.0.1", share.port());
    client.send("GET /raw HTTP/1.1\r\n\r\n");
    // Raw bytes leave the connection open, so the count is needed; reading to the end would wait
    // for the timeout.
    EXPECT_EQ(client.receive(9), "garbage\r\n");
  }
}

TEST(FakeShareTest, HangingReplyIsReleasedWhenTheShareStops) {
  auto share = std::make_unique<FakeShare>(
      [](const RecordedRequest&) { return ScriptedReply::withFault(Fault::Hang); }, "127.0.0.2");
  EXPECT_EQ(share->baseUrl(), "http://127.0.0.2:" + std::to_string(share->port()));
  RawClient client("127.0.0.2", share->port());
  ASSERT_TRUE(client.connected());
  client.send("GET / HTTP/1.1\r\n\r\n");
  auto start = std::chrono::steady_clock::now();
  // Destroys the share from a second thread while this one waits in receive().
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    share.reset();
  });
  // The share's shutdown ends the read without a single reply byte.
  EXPECT_EQ(client.receive(), "");
  // Joined before the test ends, since the thread uses share by reference.
  stopper.join();
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));
}

}  // namespace
}  // namespace tj::test
