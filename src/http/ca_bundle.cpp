#include "http/ca_bundle.h"

#include <curl/curl.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "base/system_text.h"

namespace tj::http {
namespace {

// The file at a UTF-8 path; false when it cannot be opened (errno set). A read that fails
// part-way (a folder's name, say) keeps what was read: the certificate check judges that.
bool readFile(const std::string& path, std::string& out) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(openForReading(path), &std::fclose);
  if (!file) return false;
  out.clear();
  std::array<char, 16384> buffer;
  while (size_t n = std::fread(buffer.data(), 1, buffer.size(), file.get())) {
    out.append(buffer.data(), n);
  }
  return true;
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
