// A "dpapi:" password made as PowerShell's ConvertFrom-SecureString makes it is unprotected for
// the same account; a value that cannot be unprotected fails without showing the value or the
// password.
#include "cli/protected_secret.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>

#include "cli/settings.h"
#include "dpapi_protect.h"

namespace tj::cli {
namespace {

using test::protectForThisAccount;

// CryptProtectData gives different bytes on each call, so the blob cannot be compared with a fixed
// text. The test protects each password afresh and checks what comes back.
TEST(ProtectedSecret, UnprotectsToUtf8) {
  // Escapes spell out both forms, so the non-ASCII rows do not depend on the source file's
  // encoding. On Windows wchar_t has 16 bits: U+1F600 is protected as the two units D83D and DE00
  // and must return as one four-byte UTF-8 sequence.
  const struct {
    std::wstring password;
    std::string utf8;  // the same password written as UTF-8 bytes
  } cases[] = {
      {L"Ab3dEf6hIj9kLm2nOp5qRs8tUv1wXy4z", "Ab3dEf6hIj9kLm2nOp5qRs8tUv1wXy4z"},
      {L"P\u00e4ss \u673a\u7535\u5b66\u9662",
       "P\xC3\xA4ss \xE6\x9C\xBA\xE7\x94\xB5\xE5\xAD\xA6\xE9\x99\xA2"},
      {L"x\U0001F600", "x\xF0\x9F\x98\x80"},  // a character outside the BMP: a surrogate pair
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.utf8);
    std::string value = protectForThisAccount(c.password);
    ASSERT_TRUE(isProtectedSecret(value)) << value;
    auto password = unprotectSecret(value);
    ASSERT_TRUE(password) << errorText(password.error());
    EXPECT_EQ(*password, c.utf8);

    // Upper-case digits are the same bytes.
    std::string upper = value;
    // The loop starts after the prefix, so just the digits change case. The cast to unsigned char
    // is needed because toupper is undefined for negative values other than EOF.
    for (size_t i = kProtectedPrefix.size(); i < upper.size(); ++i) {
      upper[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(upper[i])));
    }
    password = unprotectSecret(upper);
    ASSERT_TRUE(password) << errorText(password.error());
    EXPECT_EQ(*password, c.utf8);
  }
}

TEST(ProtectedSecret, ValuesThatCannotBeUnprotectedFailWithoutShowingThem) {
  const std::wstring secret = L"NeverShownPw7";
  const std::string good = protectForThisAccount(secret);
  // The variants below index into this value, so an empty one has to stop the test here: back()
  // would be undefined and substr(22) would throw.
  ASSERT_FALSE(good.empty());
  std::string flipped = good;
  // The new digit differs from the old one in either case, and the text keeps its length and stays
  // hexadecimal, so the failure has to come from unprotecting it.
  flipped.back() = flipped.back() == '0' ? '1' : '0';  // the last byte of the blob's signature
  const char oddBytes[] = {'a', 'b', 'c'};
  // 0xD800 is the first half of a surrogate pair, and "b" cannot be its second half. This row and
  // the three-byte one are properly protected, so their fault lies in the content that comes out.
  const wchar_t loneSurrogate[] = {L'a', static_cast<wchar_t>(0xD800), L'b'};

  // Dropping two digits removes one whole byte, while dropping one leaves half a byte. The "zz"
  // row replaces two digits in place and keeps the length.
  const struct {
    const char* what;
    std::string value;
  } cases[] = {
      {"damaged", flipped},
      {"cut short", good.substr(0, good.size() - 2)},
      {"odd number of digits", good.substr(0, good.size() - 1)},
      {"not hexadecimal", good.substr(0, 20) + "zz" + good.substr(22)},
      {"nothing after the prefix", "dpapi:"},
      {"not blob bytes", "dpapi:0102030405"},
      {"odd number of bytes protected", protectForThisAccount(oddBytes, sizeof oddBytes)},
      {"not UTF-16 text", protectForThisAccount(loneSurrogate, sizeof loneSurrogate)},
  };
  // These 24 digits are the first 12 bytes of the blob, enough to notice if an error message
  // quotes the value.
  const std::string hexPart = good.substr(kProtectedPrefix.size(), 24);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto password = unprotectSecret(c.value);
    // The value is read just when the assertion fails, which is when there is one to read.
    ASSERT_FALSE(password) << *password;
    std::string text = errorText(password.error());
    EXPECT_NE(text.find("could not be unprotected for this account"), std::string::npos) << text;
    EXPECT_EQ(text.find(hexPart), std::string::npos) << text;
    EXPECT_EQ(text.find("NeverShown"), std::string::npos) << text;
  }
}

TEST(ProtectedSecret, SettingsHoldTheUnprotectedPassword) {
  // The process id keeps test processes running at the same time out of each other's folder.
  std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("tj-protected-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::filesystem::path file = dir / "tj.conf";
  // The temporary stream is closed at the end of this statement, so the whole text is on disk
  // before loadSettings reads it.
  std::ofstream(file) << "webdav = http://a/dav\nsecert = "
                      << protectForThisAccount(L"Plain\u00e9Pw1") << "\n";
  auto settings = loadSettings(file.string());
  // The folder is removed before the assertions, so a failed one does not leave it behind.
  std::filesystem::remove_all(dir);
  ASSERT_TRUE(settings) << errorText(settings.error());
  EXPECT_EQ(settings->password, "Plain\xC3\xA9Pw1");
}

}  // namespace
}  // namespace tj::cli
