/*
 * Pins how hrefs and WebDAV records turn into directory entries. The first test checks the step
 * from href to name alone; the others feed hand-built records to a builder, where the first record
 * only decides whether the path is a readable folder and each later one may add an entry. Order
 * therefore matters: a test that wants entries must first add a folder record.
 */
#include "webdav/listing_entries.h"

#include <gtest/gtest.h>

#include "error_text.h"
#include "webdav/dav_error.h"

namespace tj::webdav {
namespace {

using test::errorOf;

// The href is percent-decoded once and as a whole, then trailing slashes go and the last component
// stays. "/dav/a%2Fb" becomes "/dav/a/b" and yields "b", while "/dav/%252F" yields "%2F" because
// the result is not decoded again. A failed decode gives nullopt.
TEST(NameFromHref, DecodesThenTakesTheLastComponent) {
  struct Case {
    std::string href;
    std::optional<std::string> name;
  } cases[] = {
      {"/dav/a/b%20c.log", "b c.log"},
      {"/dav/a/sub/", "sub"},
      {"/dav/a/sub///", "sub"},
      {"http://h:1/dav/a/x.txt", "x.txt"},
      {"/dav/a/x.txt", "x.txt"},
      {"/dav/a+b.txt", "a+b.txt"},
      {"/dav/%E6%9C%BA%e7%94%b5", "机电"},
      {"/dav/a%2Fb", "b"},  // decoding comes first
      {"/dav/sub%2F", "sub"},
      {"/dav/sub%2f%2F/", "sub"},
      {"%2F/%2f", "/"},
      {"/dav/%252F", "%2F"},
      {"/dav/a%25", "a%"},
      {"", "."},
      {"///", "/"},
      {"name", "name"},
      {"/dav/%zz.txt", std::nullopt},
      {"/dav/x%2", std::nullopt},
      {"/dav/x%", std::nullopt},
      {"/d%zz/x.txt", std::nullopt},  // the whole href must decode, not only its name
  };
  for (const auto& c : cases) EXPECT_EQ(nameFromHref(c.href), c.name) << c.href;
}

PropertySet okSet(bool collection) {
  PropertySet set;
  set.status = "HTTP/1.1 200 OK";
  set.collection = collection;
  return set;
}

DavRecord record(std::string href, std::vector<PropertySet> sets) {
  return DavRecord{std::move(href), std::move(sets)};
}

TEST(ListingBuilder, FirstRecordMustBeAReadableFolder) {
  PropertySet missing;
  missing.status = "HTTP/1.1 404 Not Found";
  // Set so that only the 404 status can keep this set from counting as a folder.
  missing.collection = true;
  struct Case {
    std::string name;
    std::vector<PropertySet> sets;
    bool ok;
  } cases[] = {
      {"folder", {okSet(true)}, true},
      {"file", {okSet(false)}, false},
      {"no 200 set", {missing}, false},
      {"200 after 404", {missing, okSet(true)}, true},
      {"first 200 set decides", {okSet(false), okSet(true)}, false},
      {"no sets", {}, false},
  };
  for (auto& c : cases) {
    ListingBuilder builder("/a/b/");
    // The href does not matter for the first record.
    Status added = builder.add(record("/elsewhere/x.txt", c.sets));
    // The error names the path given to the constructor, not the record's href.
    EXPECT_EQ(errorOf(added), c.ok ? "" : "ReadDir /a/b/: 405") << c.name;
  }
}

TEST(ListingBuilder, LaterRecordsBecomeEntries) {
  ListingBuilder builder("/a/");
  ASSERT_TRUE(builder.add(record("/dav/a/", {okSet(true)})));

  PropertySet file = okSet(false);
  // Must not show up in the result: a name from a decodable href wins over the display name.
  file.displayName = "shown";
  PropertySet folder = okSet(true);
  PropertySet onlyMissing;
  onlyMissing.status = "HTTP/1.1 404 Not Found";
  PropertySet odd = okSet(false);
  PropertySet named = okSet(false);
  named.displayName = "from display";

  ASSERT_TRUE(builder.add(record("/dav/a/b%20c.log", {file})));
  ASSERT_TRUE(builder.add(record("/dav/a/sub/", {folder})));
  ASSERT_TRUE(builder.add(record("/dav/a/gone.txt", {onlyMissing})));
  ASSERT_TRUE(builder.add(record("/dav/a/odd.txt", {odd})));
  // This href cannot be decoded, so the entry takes its name from the display name.
  ASSERT_TRUE(builder.add(record("/dav/a/%zz", {named})));
  // The folder itself again, later on: just another entry now.
  ASSERT_TRUE(builder.add(record("/dav/a/", {okSet(true)})));

  std::vector<DavEntry> entries = builder.take().entries;
  // Six records follow the folder's own; the one with only a 404 set is accepted but adds no
  // entry.
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_EQ(entries[0].name, "b c.log");
  EXPECT_FALSE(entries[0].isFolder);
  EXPECT_EQ(entries[1].name, "sub");
  EXPECT_TRUE(entries[1].isFolder);
  EXPECT_EQ(entries[2].name, "odd.txt");
  EXPECT_FALSE(entries[2].isFolder);
  EXPECT_EQ(entries[3].name, "from display");
  EXPECT_FALSE(entries[3].isFolder);
  EXPECT_EQ(entries[4].name, "a");
  EXPECT_TRUE(entries[4].isFolder);
}

}  // namespace
}  // namespace tj::webdav
