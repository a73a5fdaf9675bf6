// The body one operation holds for all its sends.
#include "webdav/request_bodies.h"

#include <gtest/gtest.h>

#include <array>

namespace tj::webdav {
namespace {

// Counts how the held body is used.
struct CountingBody : http::BodySource {
  Result<size_t> read(std::span<char> out) override { return inner.read(out); }
  Status rewind() override {
    ++rewinds;
    return failRewind ? fail("cannot rewind") : inner.rewind();
  }
  std::optional<std::uint64_t> length() const override { return inner.length(); }
  void close() override { ++closes; }
  TextBody inner{"<body/>"};
  int rewinds = 0;
  int closes = 0;
  bool failRewind = false;
};

std::string readAll(http::BodySource& body) {
  std::string out;
  std::array<char, 3> buf;
  for (;;) {
    auto n = body.read(buf);
    if (!n || *n == 0) return out;
    out.append(buf.data(), *n);
  }
}

TEST(HeldBodyTest, HidesItsLengthSurvivesClosingAndReplaysFromTheStart) {
  auto counting = std::make_shared<CountingBody>();
  auto held = std::make_unique<HeldBody>(counting);
  http::BodyPtr first = held->firstSend();
  ASSERT_NE(first, nullptr);
  EXPECT_NE(first, counting);
  EXPECT_EQ(first->length(), std::nullopt);
  EXPECT_EQ(readAll(*first), "<body/>");
  first->close();
  EXPECT_EQ(counting->closes, 0);

  // The resend after a verdict, and the source a followed redirect asks: the same bytes.
  HeldBody::Replay replay = held->replaySource();
  ASSERT_TRUE(replay);
  for (int send = 1; send <= 2; ++send) {
    Result<http::BodyPtr> again = send == 1 ? held->nextSend() : replay();
    ASSERT_TRUE(again);
    ASSERT_NE(*again, nullptr);
    EXPECT_EQ((*again)->length(), std::nullopt);
    EXPECT_EQ(readAll(**again), "<body/>");
    (*again)->close();
    EXPECT_EQ(counting->rewinds, send);
  }
  counting->failRewind = true;
  Result<http::BodyPtr> broken = replay();
  ASSERT_FALSE(broken);
  EXPECT_EQ(errorText(broken.error()), "cannot rewind");

  // Closed once, when the operation lets go of it.
  EXPECT_EQ(counting->closes, 0);
  held.reset();
  EXPECT_EQ(counting->closes, 1);

  HeldBody bodiless(nullptr);
  EXPECT_EQ(bodiless.firstSend(), nullptr);
  Result<http::BodyPtr> none = bodiless.replaySource()();
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, nullptr);
}

}  // namespace
}  // namespace tj::webdav
