#include "bench_requests.h"

#include <fstream>
#include <stdexcept>

#include "auth/crypto/crypto.h"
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

bool signs(const ReplayPlan& plan, const test::AccessRecord& record) {
  return plan.credentials && record.status != 401;
}

// The request as tj sends it, but for the listing body, which goes with a Content-Length.
std::string requestBytes(const ReplayPlan& plan, const test::AccessRecord& record) {
  std::string text = record.method + " " + record.target + " HTTP/1.1\r\n";
  text += "Host: " + hostOf(plan.baseUrl) + "\r\nUser-Agent: tj/0.1\r\n";
  if (signs(plan, record)) {
    text += "Authorization: Basic " +
            auth::crypto::base64(plan.credentials->user + ":" + plan.credentials->password) +
            "\r\n";
  }
  std::string body;
  if (record.method == "OPTIONS") {
    text += "Depth: 0\r\n";
  } else if (record.method == "PROPFIND") {
    body = webdav::kListingRequestText;
    text += "Depth: 1\r\nContent-Type: application/xml;charset=UTF-8\r\n";
    text += "Accept: application/xml,text/xml\r\nAccept-Charset: utf-8\r\n";
    text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  } else if (record.method == "MOVE") {
    text += "Destination: " + moveDestination(plan, record.target) + "\r\nOverwrite: T\r\n";
  }
  return text + "\r\n" + body;
}

}  // namespace

bool countsMarkers(const test::AccessRecord& record) {
  return record.method == "GET" && record.status == 200;
}

void writeReplayFile(const ReplayPlan& plan, const std::filesystem::path& file) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  for (const auto& record : plan.requests) {
    std::string bytes = requestBytes(plan, record);
    out << (countsMarkers(record) ? 'G' : '-') << ' ' << bytes.size() << '\n' << bytes;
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
  bool first = true;
  for (const auto& record : plan.requests) {
    if (!first) out << "next\n";
    first = false;
    out << "url = \"" << plan.baseUrl << record.target << "\"\n";
    out << "noproxy = \"*\"\n";
    out << "user-agent = \"tj/0.1\"\n";
    if (signs(plan, record)) {
      out << "basic\nuser = \"" << plan.credentials->user << ':' << plan.credentials->password
          << "\"\n";
    }
    if (record.method != "GET") out << "request = \"" << record.method << "\"\n";
    if (record.method == "OPTIONS") out << "header = \"Depth: 0\"\n";
    if (record.method == "PROPFIND") {
      out << "header = \"Depth: 1\"\n";
      out << "header = \"Content-Type: application/xml;charset=UTF-8\"\n";
      out << "data-binary = \"@" << listingBodyFile.string() << "\"\n";
    }
    if (record.method == "MOVE") {
      out << "header = \"Destination: " << moveDestination(plan, record.target) << "\"\n";
      out << "header = \"Overwrite: T\"\n";
    }
    if (!countsMarkers(record)) out << "output = \"/dev/null\"\n";
  }
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

}  // namespace tj::bench
