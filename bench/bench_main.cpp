// tj_bench: serves a generated tree from a real WebDAV server on loopback and measures, in
// interleaved runs, tj, the raw replay of tj's own requests (the limit), the same requests
// through one curl process, and rclone listing the tree and fetching the selected files.
// With --memory it measures tj's peak memory on a very large file (plain, and gzip-coded beside
// zlib's own time for the coded body) and on a very wide folder.
//
//   tj_bench [--server nginx|apache] [--auth none|basic] [--runs N] [--folders N]
//            [--files N] [--size BYTES] [--selected PERCENT] [--logs PERCENT] [--no-rclone]
//   tj_bench --memory [--large-size BYTES] [--wide-entries N]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>

#include "bench_gzip.h"
#include "bench_process.h"
#include "bench_report.h"
#include "bench_requests.h"
#include "bench_tree.h"
#include "fake_dav_tree.h"
#include "real_server.h"
#include "temp_dir.h"

namespace tj::bench {
namespace {

namespace fs = std::filesystem;
using test::AccessRecord;
using test::RealServer;

struct Options {
  test::ServerKind server = test::ServerKind::Nginx;
  bool basic = false;
  int runs = 5;
  TreeOptions tree;
  bool rclone = true;
  bool memory = false;
  std::int64_t largeSize = std::int64_t{1} << 30;
  int wideEntries = 100000;
};

[[noreturn]] void usage(const std::string& problem) {
  std::fprintf(stderr,
               "%s\nusage: tj_bench [--server nginx|apache] [--auth none|basic] [--runs N]\n"
               "                [--folders N] [--files N] [--size BYTES] [--selected PERCENT]\n"
               "                [--logs PERCENT] [--no-rclone]\n"
               "       tj_bench --memory [--large-size BYTES] [--wide-entries N]\n",
               problem.c_str());
  std::exit(2);
}

Options parseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string name = argv[i];
    if (name == "--no-rclone") {
      options.rclone = false;
      continue;
    }
    if (name == "--memory") {
      options.memory = true;
      continue;
    }
    if (i + 1 == argc) usage("missing value of " + name);
    std::string value = argv[++i];
    auto number = [&] { return std::stoll(value); };
    if (name == "--server") {
      if (value != "nginx" && value != "apache") usage("unknown server " + value);
      options.server = value == "nginx" ? test::ServerKind::Nginx : test::ServerKind::Apache;
    } else if (name == "--auth") {
      if (value != "none" && value != "basic") usage("unknown auth " + value);
      options.basic = value == "basic";
    } else if (name == "--runs") {
      options.runs = static_cast<int>(number());
    } else if (name == "--folders") {
      options.tree.folders = static_cast<int>(number());
    } else if (name == "--files") {
      options.tree.filesPerFolder = static_cast<int>(number());
    } else if (name == "--size") {
      options.tree.fileSize = number();
    } else if (name == "--selected") {
      options.tree.selectedPercent = static_cast<int>(number());
    } else if (name == "--logs") {
      options.tree.logPercent = static_cast<int>(number());
    } else if (name == "--large-size") {
      options.largeSize = number();
    } else if (name == "--wide-entries") {
      options.wideEntries = static_cast<int>(number());
    } else {
      usage("unknown option " + name);
    }
  }
  return options;
}

// The server's access log, read after the writes of the last request have landed.
std::vector<AccessRecord> settledLog(const RealServer& server) {
  std::vector<AccessRecord> records = server.accessLog();
  for (int i = 0; i < 50; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::vector<AccessRecord> again = server.accessLog();
    if (again.size() == records.size()) break;
    records = std::move(again);
  }
  return records;
}

int distinctConnections(const std::vector<AccessRecord>& records, std::size_t from) {
  std::set<std::string> connections;
  for (std::size_t i = from; i < records.size(); ++i) connections.insert(records[i].connection);
  return static_cast<int>(connections.size());
}

Environment toolEnvironment(const std::string& davUrl, const std::string& folder,
                            const fs::path& work, const Options& options) {
  return {{"PATH", searchPath()},
          {"TJ_WEBDAV", davUrl},
          {"TJ_FOLDER", folder},
          {"TJ_USER", options.basic ? "tj" : ""},
          {"TJ_SECERT", options.basic ? "secret" : ""},
          {"TJ_CONFIG", (work / "no-settings" / "tj.conf").string()}};
}

// "... 上传成功数量为： 12 失败数量为： 3" → 12 and 3.
void readTotals(const std::string& err, std::int64_t& success, std::int64_t& filtered) {
  static const std::regex totals("上传成功数量为： (\\d+) 失败数量为： (\\d+)");
  std::smatch match;
  success = filtered = -1;
  if (std::regex_search(err, match, totals)) {
    success = std::stoll(match[1]);
    filtered = std::stoll(match[2]);
  }
}

// One measured run of a contender: its figures and what the server saw meanwhile.
class Runner {
 public:
  explicit Runner(const RealServer& server) : server_(server) {}

  template <typename Run>
  void add(Contender& row, const Run& run) {
    std::size_t before = server_.accessLog().size();
    Measured measured = run();
    std::vector<AccessRecord> records = settledLog(server_);
    row.seconds.push_back(measured.seconds);
    row.peakRssKiB = std::max(row.peakRssKiB, measured.peakRssKiB);
    row.connections = std::max(row.connections, distinctConnections(records, before));
    row.requests = records.size() - before;
    row.success = measured.success;
    row.filtered = measured.filtered;
    if (measured.exitCode != 0) {
      std::fprintf(stderr, "%s exited with %d\n%s\n", row.name.c_str(), measured.exitCode,
                   measured.text.c_str());
    }
  }

 private:
  const RealServer& server_;
};

Measured runTool(const Environment& env) {
  Measured measured = measure({TJ_BINARY, "-date", kPeriod}, env, Capture::Stderr);
  readTotals(measured.text, measured.success, measured.filtered);
  return measured;
}

Measured runReplay(const RealServer& server, const fs::path& file) {
  Measured measured =
      measure({TJ_REPLAY_BINARY, "127.0.0.1", std::to_string(server.port()), file.string()}, {},
              Capture::Stdout);
  static const std::regex counts("success (\\d+) filtered (\\d+)");
  std::smatch match;
  if (std::regex_search(measured.text, match, counts)) {
    measured.success = std::stoll(match[1]);
    measured.filtered = std::stoll(match[2]);
  }
  return measured;
}

void benchWalk(const Options& options) {
  test::TempDir work("tj-bench");
  const fs::path share = work.path() / "share";
  fs::create_directories(share);
  std::printf("writing the tree ...\n");
  std::fflush(stdout);
  const TreeFacts facts = writeWalkTree(share, options.tree);
  RealServer server({.kind = options.server,
                     .root = share,
                     .auth = options.basic ? test::ServerAuth::Basic : test::ServerAuth::None});
  const Environment env = toolEnvironment(server.davUrl(), facts.startFolder, work.path(), options);
  // tj over an empty folder: starting the process, negotiating and one listing.
  const std::string emptyFolder = "云盘管理/日志/空文件夹";
  fs::create_directories(share / emptyFolder);
  const Environment startOnly = toolEnvironment(server.davUrl(), emptyFolder, work.path(), options);

  // A first walk warms the server's caches and gives the request sequence to replay.
  Runner runner(server);
  Contender warmup{.name = "tj (first walk)"};
  runner.add(warmup, [&] { return runTool(env); });
  restoreTree(share, facts);
  ReplayPlan plan{.baseUrl = server.baseUrl()};
  if (options.basic) plan.credentials = Credentials{"tj", "secret"};
  plan.requests = server.accessLog();
  const fs::path replayFile = work.path() / "requests.bin";
  const fs::path curlConfig = work.path() / "curl.conf";
  writeReplayFile(plan, replayFile);
  writeCurlConfig(plan, curlConfig, work.path() / "propfind.xml");

  Contender tool{.name = "tj"};
  Contender start{.name = "tj over an empty folder"};
  Contender limit{.name = "limit (tj_replay)"};
  Contender curl{.name = "curl, one process"};
  for (int run = 0; run < options.runs; ++run) {
    restoreTree(share, facts);
    runner.add(tool, [&] { return runTool(env); });
    runner.add(start, [&] { return runTool(startOnly); });
    restoreTree(share, facts);
    runner.add(limit, [&] { return runReplay(server, replayFile); });
    restoreTree(share, facts);
    runner.add(curl, [&] {
      return measure({"curl", "-K", curlConfig.string()}, {{"PATH", searchPath()}},
                     Capture::StdoutMarkers);
    });
  }
  start.success = start.filtered = -1;  // another folder: its totals are not the tree's
  std::vector<Contender> rows = {tool, start, limit, curl};

  if (options.rclone && RealServer::available(test::ServerKind::Rclone)) {
    Environment rcloneEnv = {{"PATH", searchPath()},
                             {"HOME", work.path().string()},
                             {"RCLONE_CONFIG_BENCH_TYPE", "webdav"},
                             {"RCLONE_CONFIG_BENCH_URL", server.davUrl()},
                             {"RCLONE_CONFIG_BENCH_VENDOR", "other"}};
    if (options.basic) {
      Measured obscured =
          measure({"rclone", "obscure", "secret"}, {{"PATH", searchPath()}}, Capture::Stdout);
      rcloneEnv["RCLONE_CONFIG_BENCH_USER"] = "tj";
      rcloneEnv["RCLONE_CONFIG_BENCH_PASS"] = obscured.text.substr(0, obscured.text.find('\n'));
    }
    const std::string config = (work.path() / "rclone.conf").string();
    std::FILE* empty = std::fopen(config.c_str(), "w");
    if (empty) std::fclose(empty);
    const std::string remote = "bench:" + facts.startFolder;
    Contender rclone{.name = "rclone lsf -R, then cat"};
    for (int run = 0; run < options.runs; ++run) {
      runner.add(rclone, [&] {
        Measured listed = measure({"rclone", "--config", config, "lsf", "-R", remote}, rcloneEnv,
                                  Capture::Stdout);
        Measured fetched = measure({"rclone", "--config", config, "cat", "--include",
                                    std::string("*") + kPeriod + "*", remote},
                                   rcloneEnv, Capture::StdoutMarkers);
        fetched.seconds += listed.seconds;
        fetched.peakRssKiB = std::max(fetched.peakRssKiB, listed.peakRssKiB);
        if (listed.exitCode != 0) fetched.exitCode = listed.exitCode;
        return fetched;
      });
    }
    rows.push_back(rclone);
  }

  char title[512];
  std::snprintf(title, sizeof title,
                "%s, %s: %lld folders, %lld files of %lld bytes, %lld selected (%zu moved); "
                "runs interleaved",
                RealServer::name(options.server),
                options.basic ? "Basic credentials" : "plain HTTP",
                static_cast<long long>(facts.folders), static_cast<long long>(facts.files),
                static_cast<long long>(options.tree.fileSize),
                static_cast<long long>(facts.selected), facts.movable.size());
  printTable(title, rows, facts.success, facts.filtered);
  printRatios(tool, limit, curl);
  std::printf("(tj - tj over an empty folder)/limit %.3f\n",
              (tool.median() - start.median()) / limit.median());
  if (!options.rclone) return;
  if (rows.size() == 5) std::printf("tj/rclone %.3f\n", tool.median() / rows[4].median());
}

// The large file again, gzip-coded at about 1000:1 and served by the fake share (which only
// sends the coded bytes it holds), against zlib alone inflating the same body.
void benchGzipFile(const Options& options, const fs::path& work) {
  std::printf("\ncoding a log of %lld bytes with gzip ...\n",
              static_cast<long long>(options.largeSize));
  std::fflush(stdout);
  const CodedLog log = makeCodedLog(options.largeSize);
  const std::string folder = "云盘管理/日志/压缩文件";
  test::FakeDavTree tree;
  tree.addFile(folder + "/2024_04_全年.txt", "");  // listed; its GET is answered below
  const std::string emptyFolder = "云盘管理/日志/空文件夹";
  tree.addFolder(emptyFolder);
  tree.setOverride([&](const test::RecordedRequest& r) -> std::optional<test::ScriptedReply> {
    if (r.method != "GET") return std::nullopt;
    return test::ScriptedReply{.headers = {{"Content-Encoding", "gzip"}}, .body = log.coded};
  });
  test::FakeShare share(tree.handler());
  const Environment env = toolEnvironment(share.baseUrl() + "/dav", folder, work, options);

  // tj over an empty folder: starting the process and one listing, the cost of any run.
  const Environment startOnly =
      toolEnvironment(share.baseUrl() + "/dav", emptyFolder, work, options);
  Contender tool{.name = "tj, gzip-coded file"};
  Contender start{.name = "tj over an empty folder"};
  std::vector<double> zlibSeconds;
  const int runs = 3;
  for (int run = 0; run < runs; ++run) {
    const int connectionsBefore = share.connectionCount();
    const std::size_t requestsBefore = share.requests().size();
    Measured measured = runTool(env);
    tool.seconds.push_back(measured.seconds);
    tool.peakRssKiB = std::max(tool.peakRssKiB, measured.peakRssKiB);
    tool.connections = share.connectionCount() - connectionsBefore;
    tool.requests = share.requests().size() - requestsBefore;
    tool.success = measured.success;
    tool.filtered = measured.filtered;
    if (measured.exitCode != 0) {
      std::fprintf(stderr, "tj exited with %d\n%s\n", measured.exitCode, measured.text.c_str());
    }
    start.seconds.push_back(runTool(startOnly).seconds);
    zlibSeconds.push_back(zlibInflateSeconds(log));
  }
  printTable("memory: one selected file of " + std::to_string(log.decodedSize) +
                 " bytes, gzip-coded to " + std::to_string(log.coded.size()) + " bytes (" +
                 std::to_string(log.decodedSize / static_cast<std::int64_t>(log.coded.size())) +
                 ":1)",
             {tool}, log.success, log.filtered);
  const double zlib = Contender{.name = "zlib", .seconds = zlibSeconds}.median();
  std::printf("zlib alone, inflating the same body into a 64 KiB buffer: median %.3f s\n", zlib);
  std::printf("tj/zlib %.3f   (tj - tj over an empty folder, %.3f s)/zlib %.3f\n",
              tool.median() / zlib, start.median(), (tool.median() - start.median()) / zlib);
}

void benchMemory(const Options& options) {
  test::TempDir work("tj-bench-memory");
  const fs::path share = work.path() / "share";
  fs::create_directories(share);
  std::printf("writing a file of %lld bytes and a folder of %d entries ...\n",
              static_cast<long long>(options.largeSize), options.wideEntries);
  std::fflush(stdout);
  const TreeFacts large = writeLargeFileTree(share, options.largeSize);
  const TreeFacts wide = writeWideFolderTree(share, options.wideEntries);
  RealServer server({.kind = options.server, .root = share});
  Runner runner(server);

  Contender largeRow{.name = "tj, one large file"};
  runner.add(largeRow, [&] {
    return runTool(toolEnvironment(server.davUrl(), large.startFolder, work.path(), options));
  });
  printTable("memory: one selected file of " + std::to_string(options.largeSize) + " bytes",
             {largeRow}, large.success, large.filtered);

  benchGzipFile(options, work.path());

  Contender wideRow{.name = "tj, one wide folder"};
  runner.add(wideRow, [&] {
    return runTool(toolEnvironment(server.davUrl(), wide.startFolder, work.path(), options));
  });
  printTable("memory: one folder of " + std::to_string(options.wideEntries) + " entries", {wideRow},
             wide.success, wide.filtered);
}

}  // namespace
}  // namespace tj::bench

int main(int argc, char** argv) {
  using namespace tj::bench;
  Options options = parseOptions(argc, argv);
  try {
    if (options.memory) {
      benchMemory(options);
    } else {
      benchWalk(options);
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "tj_bench: %s\n", error.what());
    return 1;
  }
  return 0;
}
