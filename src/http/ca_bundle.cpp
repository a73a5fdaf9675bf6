#include "http/ca_bundle.h"

#include <curl/curl.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace tj::http {
namespace {

bool readFile(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream text;
  text << in.rdbuf();
  out = text.str();
  return !in.bad();
}

// The bundle libcurl would use on its own; "" when it names none.
std::string defaultBundlePath() {
  std::string path;
  if (CURL* easy = curl_easy_init()) {
    char* cainfo = nullptr;
    if (curl_easy_getinfo(easy, CURLINFO_CAINFO, &cainfo) == CURLE_OK && cainfo != nullptr) {
      path = cainfo;
    }
    curl_easy_cleanup(easy);
  }
  return path;
}

}  // namespace

Result<std::string> trustedBundleWith(const std::string& extraFile) {
  std::string extra;
  if (!readFile(extraFile, extra)) {
    return fail("cannot read the CA file \"" + extraFile + "\": " + std::strerror(errno));
  }
  if (extra.find("-----BEGIN CERTIFICATE-----") == std::string::npos) {
    return fail("the CA file \"" + extraFile + "\" holds no PEM certificate");
  }
  // Setting a bundle replaces libcurl's default one, so both go in together.
  std::string bundle;
  if (std::string path = defaultBundlePath(); !path.empty() && readFile(path, bundle)) {
    if (!bundle.empty() && bundle.back() != '\n') bundle += '\n';
  } else {
    bundle.clear();
  }
  bundle += extra;
  return bundle;
}

}  // namespace tj::http
