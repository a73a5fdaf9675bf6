// What the client takes from the system, read as UTF-8 on every platform: the extra CA
// file named by the settings and the proxy variables.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "http/ca_bundle.h"
#include "http/proxy.h"
#include "unicode_places.h"

namespace tj::http {
namespace {

using test::ChineseTempDir;
using test::ScopedVariable;
using test::utf8Text;

constexpr std::string_view kPem =
    "-----BEGIN CERTIFICATE-----\nMIIBszCCAVmgAwIBAgIU\n-----END CERTIFICATE-----\n";

TEST(Utf8Settings, CaFileAtAPathHoldingChineseIsRead) {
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

TEST(Utf8Settings, ProxyVariablesHoldingChineseAreRead) {
  ScopedVariable noProxy(u8"NO_PROXY", u8"*.机电学院.example, 云盘:8080");
  ScopedVariable https(u8"HTTPS_PROXY", u8"http://代理.example:3128");
  ProxyEnvironment env = readProxyEnvironment();
  EXPECT_EQ(env.noProxy, ".机电学院.example,云盘");
  EXPECT_EQ(env.https, "http://代理.example:3128");
}

}  // namespace
}  // namespace tj::http
