// The extra CA file named by the settings: read from a path that holds Chinese (as UTF-8 on
// every platform), and a path that does not exist named in the failure.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "http/ca_bundle.h"
#include "unicode_places.h"

namespace tj::http {
namespace {

using test::ChineseTempDir;
using test::utf8Text;

constexpr std::string_view kPem =
    "-----BEGIN CERTIFICATE-----\nMIIBszCCAVmgAwIBAgIU\n-----END CERTIFICATE-----\n";

TEST(CaBundle, CaFileAtAPathHoldingChineseIsRead) {
  ChineseTempDir dir;
  const std::filesystem::path file = dir.path() / std::filesystem::path(u8"根证书.pem");
  std::ofstream(file, std::ios::binary) << kPem;

  auto bundle = trustedBundleWith(utf8Text(file));
  ASSERT_TRUE(bundle) << errorText(bundle.error());
  EXPECT_TRUE(bundle->ends_with(kPem)) << *bundle;

  const std::string missing = utf8Text(dir.path() / std::filesystem::path(u8"无.pem"));
  auto none = trustedBundleWith(missing);
  ASSERT_FALSE(none);
  EXPECT_TRUE(errorText(none.error()).starts_with("cannot read the CA file \"" + missing + "\": "))
      << errorText(none.error());
}

}  // namespace
}  // namespace tj::http
