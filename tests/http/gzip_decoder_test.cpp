// The gzip decoder on its own: whole, damaged and concatenated streams, fed in pieces of
// every size and read with reads of every size, the way the reply body drives it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gzip_bytes.h"
#include "http/gzip_decoder.h"

namespace tj::http {
namespace {

using ::testing::HasSubstr;

std::string bytes(std::initializer_list<unsigned char> list) {
  return std::string(list.begin(), list.end());
}

// Made with the gzip command line tool. "文件上传成功！\n" went into a stored block.
const std::string kStoredText = "文件上传成功！\n";
const std::string kStored = bytes(
    {0x1f, 0x8b, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x03, 0x01, 0x16, 0x00, 0xe9, 0xff,
     0xe6, 0x96, 0x87, 0xe4, 0xbb, 0xb6, 0xe4, 0xb8, 0x8a, 0xe4, 0xbc, 0xa0, 0xe6, 0x88, 0x90,
     0xe5, 0x8a, 0x9f, 0xef, 0xbc, 0x81, 0x0a, 0x70, 0x52, 0x05, 0x78, 0x16, 0x00, 0x00, 0x00});
// "second member\n" in a fixed-code block, without and with the file name in the header.
const std::string kFixedText = "second member\n";
const std::string kFixed =
    bytes({0x1f, 0x8b, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x03, 0x2b, 0x4e,
           0x4d, 0xce, 0xcf, 0x4b, 0x51, 0xc8, 0x4d, 0xcd, 0x4d, 0x4a, 0x2d, 0xe2,
           0x02, 0x00, 0x36, 0x18, 0x4b, 0x0e, 0x0e, 0x00, 0x00, 0x00});
const std::string kNamed = bytes(
    {0x1f, 0x8b, 0x08, 0x08, 0x03, 0x2d, 0x22, 0x6b, 0x02, 0x03, 0x32, 0x30, 0x32, 0x34, 0x5f, 0x30,
     0x34, 0x2e, 0x74, 0x78, 0x74, 0x00, 0x2b, 0x4e, 0x4d, 0xce, 0xcf, 0x4b, 0x51, 0xc8, 0x4d, 0xcd,
     0x4d, 0x4a, 0x2d, 0xe2, 0x02, 0x00, 0x36, 0x18, 0x4b, 0x0e, 0x0e, 0x00, 0x00, 0x00});

// Log lines long enough for dynamic-code blocks and matches that cross every read.
std::string logLines() {
  std::string text;
  for (int i = 0; i < 4000; ++i) {
    text += "2024/04/01 08:00:01 img_" + std::to_string(i) + ".jpg " +
            (i % 3 ? "文件上传成功！" : "已经上传过，过滤") + "\n";
  }
  return text;
}

std::string changed(std::string s, size_t at, unsigned char to) {
  s[at] = static_cast<char>(to);
  return s;
}

struct Outcome {
  std::string text;
  std::string error;  // "" when the stream ended whole
};

// Hands `coded` over in pieces of `pieceSize` bytes, each taken whole before the next
// arrives, and reads with room for `readSize` bytes, as the reply body does.
Outcome decodeInPieces(const std::string& coded, size_t pieceSize, size_t readSize) {
  GzipDecoder decoder;
  Outcome outcome;
  size_t arrived = 0, taken = 0;
  std::string room(readSize + 8, '#');
  for (;;) {
    std::span<const char> pending(coded.data() + taken, arrived - taken);
    auto step = decoder.decode(pending, std::span<char>(room.data(), readSize));
    if (!step) {
      outcome.error = step.error()->text();
      return outcome;
    }
    EXPECT_LE(step->produced, readSize);
    EXPECT_EQ(room.substr(readSize), "########") << "written beyond the room given";
    outcome.text.append(room.data(), step->produced);
    taken += step->consumed;
    if (step->produced > 0) continue;
    EXPECT_EQ(taken, arrived) << "nothing produced, yet coded bytes were left";
    if (arrived == coded.size()) break;
    arrived = std::min(coded.size(), arrived + pieceSize);
  }
  if (auto end = decoder.finish(); !end) outcome.error = end.error()->text();
  return outcome;
}

TEST(GzipDecoder, DecodesWholeStreamsAndFailsOnDamage) {
  const std::string lines = logLines();
  const std::string linesCoded = test::gzipped(lines, 9);
  struct Case {
    const char* name;
    std::string coded;
    std::string text;   // when whole
    std::string error;  // words of the failure otherwise
  };
  const Case cases[] = {
      {"stored block", kStored, kStoredText, ""},
      {"fixed codes", kFixed, kFixedText, ""},
      {"file name in the header", kNamed, kFixedText, ""},
      {"dynamic codes", linesCoded, lines, ""},
      {"two members", kStored + kFixed, kStoredText + kFixedText, ""},
      {"three members, one empty", kFixed + test::gzipped("") + kStored, kFixedText + kStoredText,
       ""},
      {"no bytes at all", "", "", ""},
      {"cut in the header", kFixed.substr(0, 5), "", "gzip stream cut short"},
      {"cut in the data", linesCoded.substr(0, linesCoded.size() / 2), "", "gzip stream cut short"},
      {"cut in the trailer", kFixed.substr(0, kFixed.size() - 3), "", "gzip stream cut short"},
      {"second member cut after its first byte", kFixed + "\x1f", "", "gzip stream cut short"},
      {"not gzip", "plain text, not coded", "", "not gzip data"},
      {"unknown method", changed(kFixed, 2, 0x07), "", "unknown compression method"},
      {"reserved block type", changed(kFixed, 10, 0x2f), "", "invalid block type"},
      {"distance before the start", changed(kFixed, 15, 0xff), "", "invalid distance too far back"},
      {"wrong check value", changed(kFixed, kFixed.size() - 8, 0x37), "", "incorrect data check"},
      {"wrong length", changed(kFixed, kFixed.size() - 4, 0x0f), "", "incorrect length check"},
      {"garbage after the end", kFixed + "xyz", "", "data after the end of the gzip stream"},
      {"zeros after the end", kFixed + std::string(4, '\0'), "",
       "data after the end of the gzip stream"},
  };
  struct Sizes {
    size_t piece, read;
  };
  for (const Case& c : cases) {
    for (Sizes sizes : {Sizes{1 << 20, 64 * 1024}, Sizes{1, 1}, Sizes{3, 7}, Sizes{4096, 1}}) {
      SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(sizes.piece) +
                   ", reads of " + std::to_string(sizes.read));
      Outcome got = decodeInPieces(c.coded, sizes.piece, sizes.read);
      if (c.error.empty()) {
        EXPECT_EQ(got.error, "");
        EXPECT_TRUE(got.text == c.text)
            << "decoded text differs; " << got.text.size() << " of " << c.text.size() << " bytes";
      } else {
        EXPECT_THAT(got.error, HasSubstr(c.error));
      }
    }
  }
}

TEST(GzipDecoder, AFailureStaysAndNothingMoreIsDecoded) {
  GzipDecoder decoder;
  std::string coded = kFixed + "xyz" + kFixed;
  char out[64];
  auto first = decoder.decode(coded, out);
  ASSERT_FALSE(first);
  EXPECT_THAT(first.error()->text(), HasSubstr("data after the end of the gzip stream"));
  auto again = decoder.decode(kFixed, out);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error()->text(), first.error()->text());
  EXPECT_FALSE(decoder.finish());
}

}  // namespace
}  // namespace tj::http
