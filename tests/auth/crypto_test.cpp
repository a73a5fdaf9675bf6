/*
 * Holds md5Hex, the incremental Md5 and base64 to fixed answers, and randomBytes to its length and
 * to draws that differ. Each test builds its own input and shares no state, so they can run in any
 * order.
 */
#include "auth/crypto/crypto.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace tj::auth::crypto {
namespace {

TEST(CryptoBackend, Md5MatchesTheReferenceVectors) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
      {"文件上传成功！", "a3073ede5e9418c939915cb184c305c0"},
  };
  for (const auto& [input, digest] : cases) EXPECT_EQ(md5Hex(input), digest) << input;
}

// Pieces of a size that no MD5 block boundary matches, and the text at once: both give the
// digest of these bytes computed apart from this code.
TEST(CryptoBackend, IncrementalMd5GivesTheKnownDigest) {
  std::string text(100000, '\0');
  // The cast keeps the low byte, and 7 is odd, so the text runs through all 256 byte values, zero
  // included, before it repeats.
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>(i * 7 + 3);
  const std::string expected = "59f08777fcd1aa2b8e0c8f892cfaae09";
  Md5 md5;
  // substr clips the last piece: after 100 pieces of 997 bytes, 300 bytes remain.
  for (size_t at = 0; at < text.size(); at += 997)
    md5.update(std::string_view(text).substr(at, 997));
  EXPECT_EQ(md5.hexDigest(), expected);
  EXPECT_EQ(md5Hex(text), expected);
}

TEST(CryptoBackend, RandomBytesHaveTheLengthAskedAndDiffer) {
  std::set<std::string> seen;
  for (int i = 0; i < 8; ++i) {
    auto bytes = randomBytes(16);
    ASSERT_TRUE(bytes) << errorText(bytes.error());
    EXPECT_EQ(bytes->size(), 16u);
    seen.insert(std::string(bytes->begin(), bytes->end()));
  }
  // Two equal draws of 16 random bytes are too unlikely to meet by chance.
  EXPECT_EQ(seen.size(), 8u);
  auto none = randomBytes(0);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

// Lengths 0 to 6 cover each padding: one byte left over gives "==", two give "=", none gives no
// padding.
TEST(CryptoBackend, Base64MatchesTheStandardVectors) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"uploads@example.com:p4ss", "dXBsb2Fkc0BleGFtcGxlLmNvbTpwNHNz"},
      // Long input: one line, no breaks.
      {std::string(100, 'x'),
       "eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh"
       "4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eA=="},
  };
  for (const auto& [input, encoded] : cases) EXPECT_EQ(base64(input), encoded) << input;
}

}  // namespace
}  // namespace tj::auth::crypto
