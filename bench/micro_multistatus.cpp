// The multistatus reader, alone and with the listing rules, over one 100000-entry reply as a
// WebDAV server writes it, fed in network-sized pieces; and the XML parser alone over the same
// reply, with no handler, the most any reader on it can reach.
#include <benchmark/benchmark.h>
#include <expat.h>

#include <cstdio>
#include <span>
#include <string>

#include "webdav/listing_entries.h"
#include "webdav/multistatus_reader.h"

namespace {

// The folder answers for itself as well, so the reply holds 100001 responses.
constexpr int kEntries = 100000;
constexpr std::size_t kPiece = 16 << 10;
const char* const kFolder = "/云盘管理/日志/机电学院/";
// kFolder percent-encoded as UTF-8 and put under /dav. The reply is written with this form and
// ListingBuilder is given the plain one, so a change to either needs the same change in the other.
const char* const kFolderHref =
    "/dav/%E4%BA%91%E7%9B%98%E7%AE%A1%E7%90%86/%E6%97%A5%E5%BF%97/"
    "%E6%9C%BA%E7%94%B5%E5%AD%A6%E9%99%A2/";

// Only the resource type, length and content type depend on `folder`. The texts go in without XML
// escaping, so they must not hold & or <.
std::string response(const std::string& href, const std::string& name, bool folder) {
  std::string text = "<D:response>\n<D:href>" + href + "</D:href>\n<D:propstat>\n<D:prop>\n";
  text += "<D:displayname>" + name + "</D:displayname>\n";
  text += folder ? "<D:resourcetype><D:collection/></D:resourcetype>\n"
                 : "<D:getcontentlength>20000</D:getcontentlength>\n<D:resourcetype/>\n"
                   "<D:getcontenttype>text/plain</D:getcontenttype>\n";
  text += "<D:getlastmodified>Mon, 01 Apr 2024 08:00:00 GMT</D:getlastmodified>\n";
  text += "<D:getetag>\"660a6a80-4e20\"</D:getetag>\n";
  text += "</D:prop>\n<D:status>HTTP/1.1 200 OK</D:status>\n</D:propstat>\n</D:response>\n";
  return text;
}

// Built on the first call and kept for the whole process. The benchmarks call it before their
// timed loops, so building the text is not measured.
const std::string& wideReply() {
  static const std::string text = [] {
    std::string reply = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n";
    reply += "<D:multistatus xmlns:D=\"DAV:\">\n";
    reply += response(kFolderHref, "机电学院", true);
    char name[64];
    for (int i = 0; i < kEntries; ++i) {
      // Six digits hold each index, so the names run from 2024_03_000000.log to
      // 2024_03_099999.log; being plain ASCII, they go into the href unescaped.
      std::snprintf(name, sizeof name, "2024_03_%06d.log", i);
      reply += response(std::string(kFolderHref) + name, name, false);
    }
    return reply + "</D:multistatus>\n";
  }();
  return text;
}

template <typename OnRecord>
void feedWhole(tj::webdav::MultistatusReader& reader, const std::string& reply) {
  // The last piece is whatever is left: 40000 bytes would go in as 16384, 16384 and 7232.
  for (std::size_t at = 0; at < reply.size(); at += kPiece) {
    reader.feed(std::span<const char>(reply.data() + at, std::min(kPiece, reply.size() - at)));
  }
  reader.finish();
}

void report(benchmark::State& state, const std::string& reply) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(reply.size()));
  // kIsRate makes the library divide this total by the measured time.
  state.counters["entries/s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * (kEntries + 1), benchmark::Counter::kIsRate);
}

void BM_MultistatusReader(benchmark::State& state) {
  const std::string& reply = wideReply();
  for (auto _ : state) {
    std::size_t records = 0;
    tj::webdav::MultistatusReader reader([&](tj::webdav::DavRecord&& record) {
      benchmark::DoNotOptimize(record);
      ++records;
      return true;
    });
    feedWhole<void>(reader, reply);
    benchmark::DoNotOptimize(records);
  }
  report(state, reply);
}
BENCHMARK(BM_MultistatusReader)->Unit(benchmark::kMillisecond);

// The parser alone: namespaces resolved as the reader has them, no handler, same pieces.
void BM_MultistatusExpatAlone(benchmark::State& state) {
  const std::string& reply = wideReply();
  for (auto _ : state) {
    // Expat puts this separator between namespace URI and local name. The byte 0xFF never occurs
    // in UTF-8, so it cannot be taken for part of either.
    XML_Parser parser = XML_ParserCreateNS("UTF-8", '\xFF');
    bool whole = true;
    for (std::size_t at = 0; at < reply.size(); at += kPiece) {
      const std::size_t n = std::min(kPiece, reply.size() - at);
      whole = whole &&
              XML_Parse(parser, reply.data() + at, static_cast<int>(n), XML_FALSE) == XML_STATUS_OK;
    }
    // The empty final call tells expat that the input has ended; only then can it report a
    // document that stops with elements still open.
    whole = whole && XML_Parse(parser, nullptr, 0, XML_TRUE) == XML_STATUS_OK;
    XML_ParserFree(parser);
    if (!whole) state.SkipWithError("the reply is not well-formed");
  }
  report(state, reply);
}
BENCHMARK(BM_MultistatusExpatAlone)->Unit(benchmark::kMillisecond);

// What a listing costs: reading plus turning each record into an entry.
void BM_MultistatusListing(benchmark::State& state) {
  const std::string& reply = wideReply();
  for (auto _ : state) {
    tj::webdav::ListingBuilder builder(kFolder);
    tj::webdav::MultistatusReader reader(
        [&](tj::webdav::DavRecord&& record) { return builder.add(std::move(record)).has_value(); });
    feedWhole<void>(reader, reply);
    auto entries = builder.take().entries;
    // One less than the responses in the reply: the folder's own record must not become an entry
    // of its listing.
    if (entries.size() != kEntries) state.SkipWithError("the listing lost entries");
    benchmark::DoNotOptimize(entries);
  }
  report(state, reply);
}
BENCHMARK(BM_MultistatusListing)->Unit(benchmark::kMillisecond);

}  // namespace
