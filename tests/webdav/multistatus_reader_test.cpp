/*
 * Drives a streaming multistatus parser with whole and split replies and checks the records it
 * hands over, where it stops and why. Bytes go in through feed(), completed records come out
 * through the handler, and finish() tells the reader that the body is over, which is when some
 * errors first show. A recurring rule is that the way a reply is cut into pieces must change
 * neither the records nor the verdict. Most tests go through one helper that gathers all this;
 * those that need their own handler or limits drive the reader directly.
 */
#include "webdav/multistatus_reader.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace tj::webdav {
namespace {

struct Scan {
  std::vector<DavRecord> records;
  // Stays false when the trouble comes to light only in finish(), so it can be false while cause
  // is set.
  bool endedEarly = false;  // feed() said the scan was over
  std::string cause;        // why the reader broke off; "" when it did not
};

// Feeds the document in pieces of the given sizes (the rest in one piece).
Scan scan(std::string_view doc, const std::vector<size_t>& pieces = {}) {
  Scan out;
  // The handler takes over each record and returns true to ask for more; false would end the scan.
  MultistatusReader reader([&](DavRecord&& r) {
    out.records.push_back(std::move(r));
    return true;
  });
  size_t at = 0;
  for (size_t piece : pieces) {
    if (at >= doc.size()) break;
    // Callers may pass pieces that add up to more than the document; the last one used is cut to
    // what is left.
    piece = std::min(piece, doc.size() - at);
    // Once feed() returns false, nothing more is fed and finish() is not called; the cause is read
    // as it stands.
    if (!reader.feed(doc.substr(at, piece))) {
      out.endedEarly = true;
      out.cause = errorText(reader.brokenOff());
      return out;
    }
    at += piece;
  }
  if (at < doc.size() && !reader.feed(doc.substr(at))) {
    out.endedEarly = true;
  } else {
    reader.finish();
  }
  out.cause = errorText(reader.brokenOff());
  return out;
}

// One reply with the same vocabulary written three ways: a D: prefix, a default namespace set on
// the response itself, and an href made of plain text around a CDATA section. It also holds
// two-status records, a foreign property and multi-byte characters, so that random cuts fall in
// awkward places.
const std::string kListing = R"(<?xml version="1.0" encoding="utf-8"?>
<D:multistatus xmlns:D="DAV:" xmlns:x="urn:other">
  <D:response>
    <D:href>/dav/a/</D:href>
    <D:propstat>
      <D:prop><D:resourcetype><D:collection/></D:resourcetype><D:displayname>a</D:displayname></D:prop>
      <D:status>HTTP/1.1 200 OK</D:status>
    </D:propstat>
  </D:response>
  <response xmlns="DAV:">
    <href>/dav/a/%E6%9C%BA &amp; 1.log</href>
    <propstat>
      <prop>
        <getcontentlength>1234</getcontentlength>
        <getcontenttype>text/plain</getcontenttype>
        <getetag>"e1"</getetag>
        <getlastmodified>Sun, 06 Nov 1994 08:49:37 GMT</getlastmodified>
        <displayname> 机 &#x41; </displayname>
        <resourcetype/>
      </prop>
      <status>HTTP/1.1 200 OK</status>
    </propstat>
    <propstat>
      <prop><x:extra>ignored</x:extra></prop>
      <status>HTTP/1.1 404 Not Found</status>
    </propstat>
  </response>
  <D:response>
    <D:href>/dav/a/<![CDATA[c d]]>/</D:href>
    <D:propstat>
      <D:prop><D:resourcetype><x:collection/></D:resourcetype></D:prop>
      <D:status>HTTP/1.1 200 OK</D:status>
    </D:propstat>
  </D:response>
</D:multistatus>)";

void expectFullListing(const Scan& s) {
  ASSERT_EQ(s.records.size(), 3u);
  EXPECT_EQ(s.records[0].href, "/dav/a/");
  ASSERT_EQ(s.records[0].propertySets.size(), 1u);
  EXPECT_TRUE(s.records[0].propertySets[0].collection);
  EXPECT_EQ(s.records[0].propertySets[0].displayName, "a");
  EXPECT_EQ(s.records[0].propertySets[0].status, "HTTP/1.1 200 OK");

  const DavRecord& file = s.records[1];
  // The XML reference is resolved, but percent escapes stay: decoding the href is not the reader's
  // job.
  EXPECT_EQ(file.href, "/dav/a/%E6%9C%BA & 1.log");
  ASSERT_EQ(file.propertySets.size(), 2u);
  const PropertySet& set = file.propertySets[0];
  EXPECT_FALSE(set.collection);
  EXPECT_EQ(set.displayName, " 机 A ");  // white space kept; the properties before it pass by
  EXPECT_EQ(file.propertySets[1].status, "HTTP/1.1 404 Not Found");
  // The second set starts empty; the display name of the first must not carry over into it.
  EXPECT_EQ(file.propertySets[1].displayName, "");

  // A "collection" outside DAV: is no collection.
  EXPECT_EQ(s.records[2].href, "/dav/a/c d/");
  ASSERT_EQ(s.records[2].propertySets.size(), 1u);
  EXPECT_FALSE(s.records[2].propertySets[0].collection);
}

TEST(MultistatusReader, ReadsRecordsInOnePiece) {
  Scan s = scan(kListing);
  EXPECT_FALSE(s.endedEarly);
  EXPECT_EQ(s.cause, "");
  expectFullListing(s);
}

TEST(MultistatusReader, SameRecordsWhateverTheSplit) {
  // A fixed seed, so a failing round comes back on the next run.
  std::mt19937 random(20240401);
  for (int round = 0; round < 200; ++round) {
    std::vector<size_t> pieces;
    size_t total = 0;
    while (total < kListing.size()) {
      // Odd rounds use pieces of 1 to 3 bytes, which cut through tags, references and UTF-8
      // sequences; even rounds go up to 40 bytes.
      size_t piece = std::uniform_int_distribution<size_t>(1, round % 2 ? 3 : 40)(random);
      pieces.push_back(piece);
      total += piece;
    }
    SCOPED_TRACE(round);
    expectFullListing(scan(kListing, pieces));
  }
}

// A response in any namespace, at any depth, opens a record, but inside it each step down to a
// value must be a DAV: element. So o:propstat adds no set, the display name below o:prop is
// dropped while the status beside it counts, and an href below D:x is ignored.
TEST(MultistatusReader, OnlyDavElementsOnTheWholePathCount) {
  const std::string doc = R"(<m xmlns:D="DAV:" xmlns:o="urn:o">
    <o:wrap><o:response>
      <D:href>/any/namespace/starts/a/record</D:href>
      <o:propstat><D:status>HTTP/1.1 200 OK</D:status></o:propstat>
      <D:propstat><o:prop><D:displayname>no</D:displayname></o:prop><D:status>200</D:status></D:propstat>
      <D:x><D:href>nested href is not the href</D:href></D:x>
    </o:response></o:wrap>
    <response><href>/no/namespace</href>
      <propstat><prop><resourcetype><collection/></resourcetype></prop><status>200</status></propstat>
    </response>
  </m>)";
  Scan s = scan(doc);
  ASSERT_EQ(s.records.size(), 2u);
  EXPECT_EQ(s.records[0].href, "/any/namespace/starts/a/record");
  ASSERT_EQ(s.records[0].propertySets.size(), 1u);
  EXPECT_EQ(s.records[0].propertySets[0].status, "200");
  EXPECT_EQ(s.records[0].propertySets[0].displayName, "");
  // Elements without a namespace: a record, but nothing inside it counts.
  EXPECT_EQ(s.records[1].href, "");
  EXPECT_TRUE(s.records[1].propertySets.empty());
}

TEST(MultistatusReader, ResponseInsideResponseIsPartOfTheOuterRecord) {
  const std::string doc = R"(<D:multistatus xmlns:D="DAV:"><D:response><D:href>/outer</D:href>
    <D:response><D:href>/inner</D:href></D:response></D:response></D:multistatus>)";
  Scan s = scan(doc);
  ASSERT_EQ(s.records.size(), 1u);
  // The inner href neither replaces the outer one nor gets added to it.
  EXPECT_EQ(s.records[0].href, "/outer");
}

// Builds records with the hrefs /r0, /r1 and so on, without property sets. The text around them
// must bind the prefix D to DAV:.
std::string responses(int count) {
  std::string out;
  for (int i = 0; i < count; ++i) {
    out += "<D:response><D:href>/r" + std::to_string(i) + "</D:href></D:response>";
  }
  return out;
}

TEST(MultistatusReader, StopsAtTheFirstUnreadableTokenKeepingEarlierRecords) {
  // The root element is left open, so even the bare head counts as cut off and needs a cause.
  const std::string head = R"(<D:multistatus xmlns:D="DAV:">)" + responses(2);
  struct Case {
    std::string name, doc;
    // Records completed before the bad token. The response being read at that point is not handed
    // over, and neither are those after it, as in the unbound prefix case.
    size_t kept;
  } cases[] = {
      {"cut inside the third response", head + "<D:response><D:href>/r2", 2},
      {"bare ampersand", head + "<D:response><D:href>a & b</D:href></D:response>", 2},
      {"unbound prefix", head + "<z:response/>" + responses(1), 2},
      {"no end of document", head, 2},
      {"garbage", "not xml at all", 0},
      {"empty body", "", 0},
  };
  for (const auto& c : cases) {
    for (size_t piece : {size_t{1}, size_t{7}, c.doc.size() + 1}) {
      // One more piece than the document has bytes, enough to cover it even byte by byte. For the
      // empty body no piece is fed at all, so the cause must come from finish() alone.
      Scan s = scan(c.doc, std::vector<size_t>(c.doc.size() + 1, piece));
      EXPECT_EQ(s.records.size(), c.kept) << c.name << " piece " << piece;
      EXPECT_NE(s.cause, "") << c.name << " piece " << piece;
    }
  }
}

// After the document element the parser reads a name cut off by the end of a piece as junk
// at once, and the same name read whole by what follows it. The scan must end at the same
// point, for the same reason, wherever the reply was split.
TEST(MultistatusReader, SameEndOfScanWhateverTheSplit) {
  // Long enough that a cut 70 bytes in still leaves a good part of the name for later pieces.
  const std::string name(140, 'b');
  const std::string root = R"(<D:multistatus xmlns:D="DAV:">)" + responses(1) + "</D:multistatus>";
  // Each cause adds its line number and reason to this, so the line count must not depend on the
  // split either.
  const std::string notWellFormed = "not well-formed XML (line ";
  struct Case {
    std::string name, doc;
    size_t records;
    bool endedEarly;  // before the end of the body
    std::string cause;
  } cases[] = {
      // The fuzzer's finding: an element that is not a multistatus, then a name and a "<".
      {"name up to a tag", R"(<t xmln="DKV:"/>)" + name + "<", 0, false,
       notWellFormed + "1: not well-formed (invalid token))"},
      {"name up to a tag end", root + "\n" + name + ">" + root, 1, true,
       notWellFormed + "2: junk after document element)"},
      {"name up to a character no name ends with", root + "\n\n" + name + "=x", 1, false,
       notWellFormed + "3: not well-formed (invalid token))"},
      {"name up to a cut character", root + name + "\xC3", 1, false,
       notWellFormed + "1: partial character)"},
      {"name up to the end", root + "\n" + name, 1, false,
       notWellFormed + "2: junk after document element)"},
      {"closing brackets up to the end", root + "]]", 1, false,
       notWellFormed + "1: unclosed token)"},
      {"well-formed", root + "\n", 1, false, ""},
  };
  for (const auto& c : cases) {
    // Whole; cut inside the name, right after it and one byte before its end; byte by byte.
    const size_t nameAt = std::min(c.doc.find(name), root.size());
    const std::vector<std::vector<size_t>> splits = {
        {},
        {nameAt + 1},
        {nameAt + 70, 1},
        {nameAt + name.size()},
        {nameAt + name.size() - 1},
        std::vector<size_t>(c.doc.size(), 1),
    };
    for (size_t i = 0; i < splits.size(); ++i) {
      Scan s = scan(c.doc, splits[i]);
      EXPECT_EQ(s.cause, c.cause) << c.name << ", split " << i;
      EXPECT_EQ(s.endedEarly, c.endedEarly) << c.name << ", split " << i;
      EXPECT_EQ(s.records.size(), c.records) << c.name << ", split " << i;
    }
  }
}

TEST(MultistatusReader, AcceptsOnlyUtf8) {
  // Pure ASCII, so its bytes read the same in the single-byte encodings below; only the
  // declaration can make the reader refuse them.
  const std::string body = R"(<D:multistatus xmlns:D="DAV:">)" + responses(1) + "</D:multistatus>";
  EXPECT_EQ(scan(R"(<?xml version="1.0" encoding="UTF-8"?>)" + body).records.size(), 1u);
  EXPECT_EQ(scan(R"(<?xml version="1.0"?>)" + body).records.size(), 1u);
  EXPECT_EQ(scan("\xEF\xBB\xBF" + body).records.size(), 1u);
  // US-ASCII is refused although it is a subset of UTF-8, and so is "utf8" without the hyphen.
  for (const char* encoding : {"ISO-8859-1", "US-ASCII", "UTF-16", "utf8"}) {
    std::string doc = std::string("<?xml version=\"1.0\" encoding=\"") + encoding + "\"?>" + body;
    EXPECT_EQ(scan(doc).records.size(), 0u) << encoding;
  }

  // UTF-16 without any declaration, with and without a byte order mark.
  auto utf16 = [&](bool bigEndian, bool bom) {
    std::string out;
    if (bom) out += bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (char c : body) {
      if (bigEndian) out += '\0';
      out += c;
      if (!bigEndian) out += '\0';
    }
    return out;
  };
  for (bool bigEndian : {true, false}) {
    for (bool bom : {true, false}) {
      std::string doc = utf16(bigEndian, bom);
      EXPECT_EQ(scan(doc).records.size(), 0u) << bigEndian << bom;
      // Byte by byte, the reader has to make up its mind about the encoding without ever seeing
      // two bytes in one call.
      EXPECT_EQ(scan(doc, std::vector<size_t>(doc.size(), 1)).records.size(), 0u)
          << bigEndian << bom;
    }
  }
}

TEST(MultistatusReader, ExpandsNoEntityBeyondThePredefinedOnes) {
  const std::string dtd = R"(<?xml version="1.0"?><!DOCTYPE m [<!ENTITY me "expanded">
    <!ENTITY ext SYSTEM "file:///etc/hostname">]>)";
  // Brings one complete record, /r0, so a count of 1 below means the scan ended at the entity
  // reference in the second.
  const std::string start = R"(<m xmlns:D="DAV:">)" + responses(1);
  struct Case {
    std::string name, doc;
    size_t kept;
    std::string secondHref;
  } cases[] = {
      {"predefined and character references",
       start + "<D:response><D:href>&amp;&lt;&#x41;&#66;</D:href></D:response></m>", 2, "&<AB"},
      {"internal entity", dtd + start + "<D:response><D:href>&me;</D:href></D:response></m>", 1,
       ""},
      {"external entity", dtd + start + "<D:response><D:href>&ext;</D:href></D:response></m>", 1,
       ""},
  };
  for (const auto& c : cases) {
    Scan s = scan(c.doc);
    ASSERT_EQ(s.records.size(), c.kept) << c.name;
    if (c.kept == 2) {
      EXPECT_EQ(s.records[1].href, c.secondHref) << c.name;
    }
  }

  // Nested entities: the scan ends instead of growing the text.
  std::string laughs = R"(<?xml version="1.0"?><!DOCTYPE m [<!ENTITY a "aaaaaaaaaa">)";
  // Each entity refers ten times to the one before it. &a; stands for 10 characters, &b; for 100,
  // and &j; would grow to 10^10.
  for (char c = 'b'; c <= 'j'; ++c) {
    std::string prev(1, static_cast<char>(c - 1));
    laughs += std::string("<!ENTITY ") + c + " \"";
    for (int i = 0; i < 10; ++i) laughs += "&" + prev + ";";
    laughs += "\">";
  }
  laughs += "]>" + start + "<D:response><D:href>&j;</D:href></D:response></m>";
  Scan s = scan(laughs);
  // Only /r0 from the start text; the record that uses &j; never arrives.
  EXPECT_EQ(s.records.size(), 1u);
}

TEST(MultistatusReader, HandlerCanEndTheScan) {
  const std::string doc = R"(<D:multistatus xmlns:D="DAV:">)" + responses(3) + "</D:multistatus>";
  int seen = 0;
  // Returns true for the first record and false for the second, so the third must not reach it.
  MultistatusReader reader([&](DavRecord&&) { return ++seen < 2; });
  EXPECT_FALSE(reader.feed(doc));
  // Calling finish() after the handler has ended the scan must not turn the unclosed rest into an
  // error.
  reader.finish();
  EXPECT_EQ(seen, 2);
  EXPECT_FALSE(reader.brokenOff());  // not broken: the handler had seen enough
}

// A record holds at most kMaxRecordBytes of text, however the reply pads it, and the same
// start of it whatever pieces the reply came in; the record after it is read as usual.
TEST(MultistatusReader, ARecordKeepsAtMostItsBound) {
  const std::string big(10 << 20, 'z');
  std::string manySets;
  // These sets hold no text, yet they must push the record over its limit: a set costs its own
  // size as well.
  for (int i = 0; i < 100000; ++i) manySets += "<D:propstat/>";
  const std::string next = "<D:response><D:href>/next</D:href></D:response>";
  struct Case {
    // In the last case the href comes after the flood of sets and must still be kept, so sets may
    // not use up the room it needs.
    std::string name, record, hrefStart;
  } cases[] = {
      {"long href", "<D:response><D:href>" + big + "</D:href></D:response>", big.substr(0, 201)},
      {"long display name",
       "<D:response><D:href>/d</D:href><D:propstat><D:prop><D:displayname>" + big +
           "</D:displayname></D:prop></D:propstat></D:response>",
       "/d"},
      {"many property sets", "<D:response><D:href>/s</D:href>" + manySets + "</D:response>", "/s"},
      {"long status after the sets",
       "<D:response>" + manySets + "<D:href>/h</D:href><D:propstat><D:status>" + big +
           "</D:status></D:propstat></D:response>",
       "/h"},
  };
  for (const auto& c : cases) {
    const std::string doc =
        "<D:multistatus xmlns:D=\"DAV:\">" + c.record + next + "</D:multistatus>";
    std::vector<size_t> heldBySplit;
    for (size_t piece : {size_t{4096}, size_t{100000}, doc.size()}) {
      size_t held = 0;
      std::vector<std::string> hrefs;
      std::vector<bool> overLimit;
      MultistatusReader reader([&](DavRecord&& r) {
        for (const auto& set : r.propertySets) {
          // Counts the fixed size of a set along with its text, so that a record of empty sets is
          // measured too.
          held += sizeof(PropertySet) + set.status.size() + set.displayName.size();
        }
        held += r.href.size();
        hrefs.push_back(r.href.substr(0, 201));
        overLimit.push_back(r.overLimit);
        return true;
      });
      for (size_t at = 0; at < doc.size(); at += piece) {
        // Going over the limit must not end the scan: feed() keeps returning true and the surplus
        // is dropped.
        ASSERT_TRUE(reader.feed(std::string_view(doc).substr(at, piece))) << c.name;
      }
      reader.finish();
      EXPECT_FALSE(reader.brokenOff()) << c.name;
      EXPECT_EQ(hrefs, (std::vector<std::string>{c.hrefStart, "/next"})) << c.name;
      // Only the padded record is marked; the mark and the byte count start afresh for /next.
      EXPECT_EQ(overLimit, (std::vector<bool>{true, false})) << c.name;
      // Twice the bound, because held adds up both records of the document.
      EXPECT_LE(held, 2 * kMaxRecordBytes) << c.name;
      heldBySplit.push_back(held);
    }
    // Equal totals show that the cut falls at the same byte whether the text arrives in 4096-byte
    // pieces, larger ones or all at once.
    EXPECT_EQ(heldBySplit[0], heldBySplit[1]) << c.name;
    EXPECT_EQ(heldBySplit[0], heldBySplit[2]) << c.name;
  }
}

}  // namespace
}  // namespace tj::webdav
