// The layers' arrows, read from the "#include" lines of src/: main → cli → report → tally →
// webdav → auth → http, each calling only downward, with console and base beside them all. The
// build gives every library the one include root src/, so a wrong include would compile; this test
// is what refuses it.
//
// Two rules:
//  - an include names a header of the file's own layer, of a layer below it that it may call
//    (kMayInclude), of console (except from base) or of base;
//  - what a file reaches through headers, at any depth, stays within the same layers, except
//    that the layers above webdav reach webdav's headers through the walk's. So webdav is the
//    one view the walk and above have of the share: no header it shows them may bring in auth
//    or http, not even a declaration.
// Library headers count as their layer's: libcurl and zlib as http, expat as webdav, OpenSSL
// as auth, the JSON library as report.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "file_text.h"

namespace tj::test {
namespace {

namespace fs = std::filesystem;

// The layers each layer may include beside its own, console and base.
const std::map<std::string, std::set<std::string>> kMayInclude = {
    {"main", {"cli", "report", "tally"}},
    {"cli", {"report", "tally"}},
    {"report", {"tally"}},
    {"tally", {"webdav"}},
    {"webdav", {"auth", "http"}},
    {"auth", {"http"}},
    {"http", {}},
    {"console", {}},
    {"base", {}},
};

// The layers whose headers are reached through another layer's, beside those above.
const std::map<std::string, std::set<std::string>> kReachedThrough = {
    {"main", {"webdav"}},
    {"cli", {"webdav"}},
};

// Library headers, by the start of their name, and the layer that owns them.
const std::vector<std::pair<std::string, std::string>> kLibraryLayers = {{"curl/", "http"},
                                                                         {"zlib.h", "http"},
                                                                         {"expat.h", "webdav"},
                                                                         {"openssl/", "auth"},
                                                                         {"nlohmann/", "report"}};

// A source file's includes: the quoted ones (paths below src/) and the library ones.
struct SourceFile {
  std::vector<std::string> quoted;
  std::vector<std::string> libraries;
};
using SourceTree = std::map<std::string, SourceFile>;  // by path below src/

// "main" for main.cpp, else the folder below src/ ("auth/crypto/md5.h" is auth's).
std::string layerOf(const std::string& path) {
  size_t slash = path.find('/');
  if (slash == std::string::npos) return path == "main.cpp" ? "main" : path;
  return path.substr(0, slash);
}

// The layer of a library header; "" for the standard library and the system's.
std::string libraryLayer(const std::string& header) {
  for (const auto& [start, layer] : kLibraryLayers) {
    if (header.starts_with(start)) return layer;
  }
  return "";
}

bool mayInclude(const std::string& from, const std::string& to) {
  if (from == to || to == "base") return true;
  if (to == "console") return from != "base";
  auto allowed = kMayInclude.find(from);
  return allowed != kMayInclude.end() && allowed->second.contains(to);
}

bool mayReach(const std::string& from, const std::string& to) {
  if (mayInclude(from, to)) return true;
  auto through = kReachedThrough.find(from);
  return through != kReachedThrough.end() && through->second.contains(to);
}

// Every include that breaks a rule, one text each, naming the chain of headers it came through.
std::vector<std::string> arrowsAgainstTheLayers(const SourceTree& tree) {
  std::vector<std::string> found;
  for (const auto& [path, file] : tree) {
    const std::string layer = layerOf(path);
    if (!kMayInclude.contains(layer)) {
      found.push_back(path + " is in no layer");
      continue;
    }
    for (const std::string& header : file.quoted) {
      if (!tree.contains(header)) {
        found.push_back(path + " includes \"" + header + "\", which is no file below src/");
      } else if (!mayInclude(layer, layerOf(header))) {
        found.push_back(path + " (" + layer + ") includes " + header);
      }
    }
    for (const std::string& header : file.libraries) {
      std::string owner = libraryLayer(header);
      if (!owner.empty() && !mayInclude(layer, owner)) {
        found.push_back(path + " (" + layer + ") includes <" + header + ">");
      }
    }
    // Through headers: each header reached, with the header it was first reached through.
    std::map<std::string, std::string> reachedFrom;
    std::vector<std::string> next(file.quoted.begin(), file.quoted.end());
    for (const std::string& header : next) reachedFrom.emplace(header, path);
    auto chain = [&](std::string header) {
      std::string text = header;
      while (reachedFrom.contains(header) && reachedFrom.at(header) != path) {
        header = reachedFrom.at(header);
        text = header + " → " + text;
      }
      return text;
    };
    while (!next.empty()) {
      std::string header = next.back();
      next.pop_back();
      auto included = tree.find(header);
      // A wrong arrow is told once, where it starts: not again for what lies behind it.
      if (included == tree.end() || !mayReach(layer, layerOf(header))) {
        if (included != tree.end() && reachedFrom.at(header) != path) {
          found.push_back(path + " (" + layer + ") reaches " + chain(header));
        }
        continue;
      }
      for (const std::string& library : included->second.libraries) {
        std::string owner = libraryLayer(library);
        if (!owner.empty() && !mayReach(layer, owner)) {
          found.push_back(path + " (" + layer + ") reaches <" + library + "> through " +
                          chain(header));
        }
      }
      for (const std::string& deeper : included->second.quoted) {
        if (reachedFrom.emplace(deeper, header).second) next.push_back(deeper);
      }
    }
  }
  return found;
}

// The includes of one source text, conditional ones too: a branch for another system counts.
SourceFile includesOf(const std::string& text) {
  static const std::regex include(R"re(^\s*#\s*include\s*([<"])([^>"]+)[>"])re");
  SourceFile file;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::smatch match;
    if (!std::regex_search(line, match, include)) continue;
    (match[1] == "\"" ? file.quoted : file.libraries).push_back(match[2]);
  }
  return file;
}

SourceTree sourceTree(const fs::path& src) {
  SourceTree tree;
  for (const auto& entry : fs::recursive_directory_iterator(src)) {
    const fs::path& path = entry.path();
    if (path.extension() != ".cpp" && path.extension() != ".h") continue;
    tree[path.lexically_relative(src).generic_string()] = includesOf(fileText(path));
  }
  return tree;
}

TEST(IncludeArrows, TheSourceFollowsTheLayers) {
  SourceTree tree = sourceTree(fs::path(TJ_SOURCE_DIR) / "src");
  ASSERT_GT(tree.size(), 50u) << "the scan of src/ found too little";
  for (const char* layer :
       {"main", "cli", "report", "tally", "webdav", "auth", "http", "console", "base"}) {
    EXPECT_TRUE(std::any_of(tree.begin(), tree.end(),
                            [&](const auto& file) { return layerOf(file.first) == layer; }))
        << "no file of " << layer << ": the scan looks in the wrong place";
  }
  for (const std::string& arrow : arrowsAgainstTheLayers(tree)) ADD_FAILURE() << arrow;
}

// The rules themselves, on small made-up trees.
TEST(IncludeArrows, RefusesEachKindOfWrongArrow) {
  const SourceTree base = {
      {"main.cpp", {{"cli/run.h", "tally/walk.h"}, {}}},
      {"cli/run.h", {{"tally/walk.h", "console/logger.h"}, {}}},
      {"tally/walk.h", {{"webdav/client.h", "base/error.h"}, {}}},
      {"webdav/client.h", {{"base/error.h"}, {}}},
      {"webdav/client.cpp", {{"webdav/sender.h", "auth/negotiator.h"}, {"expat.h"}}},
      {"webdav/sender.h", {{"http/reply.h"}, {}}},
      {"auth/negotiator.h", {{"http/reply.h"}, {}}},
      {"auth/crypto/md5.cpp", {{"auth/crypto/md5.h"}, {"openssl/evp.h"}}},
      {"auth/crypto/md5.h", {{}, {}}},
      {"http/reply.h", {{"base/error.h"}, {"string"}}},
      {"http/engine.h", {{}, {"curl/curl.h"}}},
      {"console/logger.h", {{"base/text.h"}, {}}},
      {"base/error.h", {{}, {}}},
      {"base/text.h", {{}, {}}},
  };
  const struct {
    std::string name;
    std::string file;
    SourceFile includes;
    std::vector<std::string> found;
  } cases[] = {
      {"the tree as it stands", "webdav/client.h", {{"base/error.h"}, {}}, {}},
      {"the walk includes http",
       "tally/walk.cpp",
       {{"http/reply.h"}, {}},
       {"tally/walk.cpp (tally) includes http/reply.h"}},
      {"webdav's header shows http to the walk",
       "webdav/client.h",
       {{"webdav/sender.h"}, {}},
       {"main.cpp (main) reaches tally/walk.h → webdav/client.h → webdav/sender.h → http/reply.h",
        "cli/run.h (cli) reaches tally/walk.h → webdav/client.h → webdav/sender.h → http/reply.h",
        "tally/walk.h (tally) reaches webdav/client.h → webdav/sender.h → http/reply.h"}},
      {"a layer skipped",
       "cli/run.cpp",
       {{"webdav/client.h"}, {}},
       {"cli/run.cpp (cli) includes webdav/client.h"}},
      {"an arrow upward",
       "http/reply.cpp",
       {{"auth/negotiator.h"}, {}},
       {"http/reply.cpp (http) includes auth/negotiator.h"}},
      {"base uses console",
       "base/text.cpp",
       {{"console/logger.h"}, {}},
       {"base/text.cpp (base) includes console/logger.h"}},
      {"a library of another layer",
       "tally/walk.cpp",
       {{}, {"curl/curl.h"}},
       {"tally/walk.cpp (tally) includes <curl/curl.h>"}},
      {"a library through a header",
       "webdav/client.h",
       {{"base/error.h"}, {"curl/curl.h"}},
       {"main.cpp (main) reaches <curl/curl.h> through tally/walk.h → webdav/client.h",
        "cli/run.h (cli) reaches <curl/curl.h> through tally/walk.h → webdav/client.h",
        "tally/walk.h (tally) reaches <curl/curl.h> through webdav/client.h"}},
      {"a path the scan cannot place",
       "tally/walk.cpp",
       {{"walk.h"}, {}},
       {"tally/walk.cpp includes \"walk.h\", which is no file below src/"}},
      {"a folder that is no layer", "extra/x.cpp", {{}, {}}, {"extra/x.cpp is in no layer"}},
  };
  for (const auto& c : cases) {
    SourceTree tree = base;
    tree[c.file] = c.includes;
    std::vector<std::string> found = arrowsAgainstTheLayers(tree);
    std::vector<std::string> expected = c.found;
    std::sort(found.begin(), found.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(found, expected) << c.name;
  }
}

TEST(IncludeArrows, ReadsEveryIncludeLine) {
  SourceFile file = includesOf(
      "#include \"webdav/dav_client.h\"\n"
      "  #  include <curl/curl.h>  // comment\n"
      "#ifdef _WIN32\n#include \"console/windows_console.h\"\n#endif\n"
      "// #include \"http/not_an_include.h\" in a comment stays out\n"
      "#include <string>\n");
  EXPECT_EQ(file.quoted,
            (std::vector<std::string>{"webdav/dav_client.h", "console/windows_console.h"}));
  EXPECT_EQ(file.libraries, (std::vector<std::string>{"curl/curl.h", "string"}));
}

}  // namespace
}  // namespace tj::test
