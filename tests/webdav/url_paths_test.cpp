/*
 * Checks how a root URL and a share path are joined into a request URL, and how share paths are
 * tidied and split. All of it compares strings, with no client or share involved. Escaping goes
 * byte by byte over the UTF-8 text, while a slash separates pieces and is kept.
 */
#include <gtest/gtest.h>

#include "webdav/share_paths.h"
#include "webdav/url_builder.h"

namespace tj::webdav {
namespace {

// No input holds a slash, so each is a single piece under a fixed root. Escapes use upper-case
// digits, and a character outside ASCII gives one escape per byte: "机" is three bytes and so three
// escapes.
TEST(BuildUrl, KeepsUnreservedAndSubDelimitersInAPieceEscapesTheRest) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"aZ09-_.~", "aZ09-_.~"},
      {"$&+:=@", "$&+:=@"},
      {" ", "%20"},
      {"%", "%25"},
      {"#", "%23"},
      {"?", "%3F"},
      {";", "%3B"},
      {",", "%2C"},
      {"!'()*[]\"<>\\^`{|}", "%21%27%28%29%2A%5B%5D%22%3C%3E%5C%5E%60%7B%7C%7D"},
      {"\t\x7f", "%09%7F"},
      {"机", "%E6%9C%BA"},
      {"%E6", "%25E6"},  // an escape already there is escaped again
  };
  for (const auto& c : cases)
    EXPECT_EQ(buildUrl("http://h/dav/", c.in), "http://h/dav/" + c.out) << c.in;
}

// The root is escaped as well as the path, so a "?" in it becomes "%3F" and starts no query. A
// slash at the end of the path is kept, and an empty path gives the root itself.
TEST(BuildUrl, JoinsRootAndPathWithOneSlashAndEscapesEveryPiece) {
  struct Case {
    std::string root, path, url;
  } cases[] = {
      {"http://h:8080/dav/", "a/b.txt", "http://h:8080/dav/a/b.txt"},
      {"http://h:8080/dav", "a/b.txt", "http://h:8080/dav/a/b.txt"},
      {"http://h/dav/", "/a/b.txt", "http://h/dav/a/b.txt"},
      {"http://h/dav/", "//a", "http://h/dav//a"},  // of two leading slashes one stays
      {"http://h/dav/", "/", "http://h/dav/"},
      {"http://h/dav/", "", "http://h/dav/"},
      {"http://h/dav/", "/a b/c#d?e;f,g/", "http://h/dav/a%20b/c%23d%3Fe%3Bf%2Cg/"},
      {"http://h/dav/", "云盘管理/机电学院/",
       "http://h/dav/%E4%BA%91%E7%9B%98%E7%AE%A1%E7%90%86/%E6%9C%BA%E7%94%B5%E5%AD%A6%E9%99%A2/"},
      {"http://h/d?q=1/", "x", "http://h/d%3Fq=1/x"},              // a query becomes path text
      {"http://[::1]:80/dav/", "x", "http://%5B::1%5D:80/dav/x"},  // the parser rejects this
  };
  for (const auto& c : cases) EXPECT_EQ(buildUrl(c.root, c.path), c.url) << c.root << c.path;
}

TEST(NormalizeRootUrl, AppendsOneSlashWhenMissing) {
  EXPECT_EQ(normalizeRootUrl("http://h/dav"), "http://h/dav/");
  EXPECT_EQ(normalizeRootUrl("http://h/dav/"), "http://h/dav/");
  EXPECT_EQ(normalizeRootUrl(""), "/");
}

// The four spellings of one folder must give the same text, and the root stays a single slash
// instead of becoming two.
TEST(SharePaths, FolderPathHasSlashAtBothEnds) {
  for (const char* in : {"a/b", "/a/b", "a/b/", "/a/b/"}) EXPECT_EQ(folderPath(in), "/a/b/") << in;
  EXPECT_EQ(folderPath(""), "/");
  EXPECT_EQ(folderPath("/"), "/");
}

// A ".." removes the piece before it. In "a/b/../../.." the first two cancel b and a, and the
// third has nothing left to remove, so it stays; after a leading slash it is dropped instead.
TEST(SharePaths, CleanAndParent) {
  struct Case {
    std::string in, clean;
  } cases[] = {
      {"", "."},
      {"a//b/", "a/b"},
      {"./a/./b", "a/b"},
      {"a/../b", "b"},
      {"/../a", "/a"},
      {"../a", "../a"},
      {"a/..", "."},
      {"/", "/"},
      {"//a//b//", "/a/b"},
      {"a/b/../../..", ".."},
  };
  for (const auto& c : cases) EXPECT_EQ(cleanPath(c.in), c.clean) << c.in;

  // The parent comes back cleaned and without a trailing slash. A bare name has "." as its parent,
  // and a name directly under the root has "/".
  EXPECT_EQ(parentFolder("x/y/z.txt"), "x/y");
  EXPECT_EQ(parentFolder("z.txt"), ".");
  EXPECT_EQ(parentFolder("/z.txt"), "/");
  EXPECT_EQ(parentFolder("a//b/./c.txt"), "a/b");
}

}  // namespace
}  // namespace tj::webdav
