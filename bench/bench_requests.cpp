#include "bench_requests.h"

#include <fstream>
#include <stdexcept>

#include "auth/crypto/crypto.h"
#include "http/request.h"
#include "http/transfer_setup.h"
#include "webdav/listing_request.h"

namespace tj::bench {
namespace {

std::string hostOf(const std::string& baseUrl) {
  return baseUrl.substr(baseUrl.find("://") + 3);
}

std::string moveDestination(const ReplayPlan& plan, const std::string& target) {
  std::string to = target;
  for (std::size_t at = 0; (at = to.find(".log", at)) != std::string::npos; at += 4) {
    to.replace(at, 4, ".txt");
  }
  return plan.baseUrl + to;
}

// The first request of a walk goes unsigned with the redirect-inhibit marker: the credential
// scheme is settled on its answer. Every later request the share let through is signed.
bool signs(const ReplayPlan& plan, std::size_t index) {
  return plan.credentials && index > 0 && plan.requests[index].status != 401;
}

// The header lines of one request after Host, in tj's order: what libcurl adds (User-Agent,
// Accept-Encoding, Transfer-Encoding), then the credentials, then the operation's own.
std::vector<std::string> headerLines(const ReplayPlan& plan, std::size_t index) {
  const test::AccessRecord& record = plan.requests[index];
  std::vector<std::string> lines = {std::string("User-Agent: ") + http::kUserAgent,
                                    "Accept-Encoding: gzip"};
  if (record.method == "PROPFIND") lines.push_back("Transfer-Encoding: chunked");
  if (index == 0) lines.push_back(std::string(http::kNoRedirectHeader) + ": 1");
  if (signs(plan, index)) {
    lines.push_back("Authorization: Basic " + auth::crypto::base64(plan.credentials->user + ":" +
                                                                   plan.credentials->password));
  }
  if (record.method == "OPTIONS") {
    lines.push_back("Depth: 0");
  } else if (record.method == "PROPFIND") {
    lines.push_back("Depth: 1");
    lines.push_back("Content-Type: application/xml;charset=UTF-8");
    lines.push_back("Accept: application/xml,text/xml");
    lines.push_back("Accept-Charset: utf-8");
  } else if (record.method == "MOVE") {
    lines.push_back("Destination: " + moveDestination(plan, record.target));
    lines.push_back("Overwrite: T");
  }
  return lines;
}

char hexDigit(std::size_t value) {
  return "0123456789abcdef"[value & 15];
}

// The listing body in one chunk, then the last chunk, as libcurl writes an upload of unknown
// length.
std::string chunkedListingBody() {
  std::string size;
  for (std::size_t n = webdav::kListingRequestText.size(); n > 0; n /= 16) {
    size.insert(size.begin(), hexDigit(n));
  }
  return size + "\r\n" + std::string(webdav::kListingRequestText) + "\r\n0\r\n\r\n";
}

}  // namespace

std::string requestBytes(const ReplayPlan& plan, std::size_t index) {
  const test::AccessRecord& record = plan.requests.at(index);
  std::string text = record.method + " " + record.target + " HTTP/1.1\r\n";
  text += "Host: " + hostOf(plan.baseUrl) + "\r\n";
  for (const std::string& line : headerLines(plan, index)) text += line + "\r\n";
  text += "\r\n";
  if (record.method == "PROPFIND") text += chunkedListingBody();
  return text;
}

bool countsMarkers(const test::AccessRecord& record) {
  return record.method == "GET" && record.status == 200;
}

void writeReplayFile(const ReplayPlan& plan, const std::filesystem::path& file) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  for (std::size_t i = 0; i < plan.requests.size(); ++i) {
    std::string bytes = requestBytes(plan, i);
    out << (countsMarkers(plan.requests[i]) ? 'G' : '-') << ' ' << bytes.size() << '\n' << bytes;
  }
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

void writeCurlConfig(const ReplayPlan& plan, const std::filesystem::path& file,
                     const std::filesystem::path& listingBodyFile) {
  {
    std::ofstream body(listingBodyFile, std::ios::binary | std::ios::trunc);
    body << webdav::kListingRequestText;
  }
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << "silent\n";
  for (std::size_t i = 0; i < plan.requests.size(); ++i) {
    const test::AccessRecord& record = plan.requests[i];
    if (i > 0) out << "next\n";
    out << "url = \"" << plan.baseUrl << record.target << "\"\n";
    out << "noproxy = \"*\"\n";
    out << "path-as-is\n";
    out << "user-agent = \"" << http::kUserAgent << "\"\n";
    if (record.method != "GET") out << "request = \"" << record.method << "\"\n";
    // curl's own Accept goes; every other line goes as a header of ours, in tj's order.
    // curl adds "Transfer-Encoding: chunked" itself once a header asks for it.
    out << "header = \"Accept:\"\n";
    for (const std::string& line : headerLines(plan, i)) {
      if (line.starts_with("User-Agent:")) continue;
      out << "header = \"" << line << "\"\n";
    }
    if (record.method == "PROPFIND") {
      out << "header = \"Expect:\"\n";
      out << "data-binary = \"@" << listingBodyFile.string() << "\"\n";
    }
    if (!countsMarkers(record)) out << "output = \"/dev/null\"\n";
  }
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

}  // namespace tj::bench
