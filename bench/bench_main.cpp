// tj_bench: serves a generated tree from a real WebDAV server on loopback and measures, in
// interleaved runs, tj, the raw replay of tj's own requests (the limit), the same requests
// through one libcurl handle (the floor) and through one curl process, and rclone listing the
// tree and fetching the selected files. A run that fails (exit status, totals, or requests
// other than tj's first walk made) is left out of every figure and reported, and the bench
// then ends with status 1.
// tj also walks with several requests in flight (TJ_PARALLEL): --parallel N of them (default
// 8), and the most tj allows, 32, for its peak memory. Such a walk must make the requests of
// the first walk in any order, on at most N connections.
// --relay walks tj (one request at a time and --parallel), the floor and the raw replay again
// through tj_relay, which holds every piece a set time each way: each of --relay-delays, in
// milliseconds (default 0.5,5); --syscalls counts the system calls of one tj walk and one
// floor walk with strace.
// --serve writes the tree and keeps the share up for a profiler instead (see serveForProfiling).
// With --memory it measures tj's peak memory on a very large file (plain, and gzip-coded beside
// zlib's own time for the coded body) and on a very wide folder.
// With --throttled it walks the tree on nginx limiting requests (limit_req, 100 a second with a
// burst of 100 let through at once, 429 without Retry-After for the rest), tj with
// max_requests 100/1 and with no setting, --throttled-runs times each (default 3).
//
//   tj_bench [--server nginx|apache] [--auth none|basic] [--runs N] [--folders N]
//            [--files N] [--size BYTES] [--selected PERCENT] [--logs PERCENT] [--no-rclone]
//            [--parallel N] [--relay] [--relay-runs N] [--relay-delays MS,MS...] [--syscalls]
//            [--serve DIR]
//   tj_bench --memory [--large-size BYTES] [--wide-entries N]
//   tj_bench --throttled [--throttled-runs N] [--auth none|basic] [--folders N] [--files N] ...
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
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
#include "relay_process.h"
#include "request_checks.h"
#include "temp_dir.h"

namespace tj::bench {
namespace {

namespace fs = std::filesystem;
using test::AccessRecord;
using test::RealServer;

// The most requests in flight tj allows.
constexpr int kMostParallel = 32;

struct Options {
  test::ServerKind server = test::ServerKind::Nginx;
  bool basic = false;
  int runs = 5;
  TreeOptions tree;
  bool rclone = true;
  int parallel = 8;  // requests in flight of the parallel contender
  bool relay = false;
  int relayRuns = 0;                          // 0: as many as --runs
  std::vector<double> relayDelaysMs{0.5, 5};  // each way
  bool syscalls = false;
  bool memory = false;
  bool throttled = false;
  int throttledRuns = 3;
  std::string serveDir;  // --serve: where the profiling files go
  std::int64_t largeSize = std::int64_t{1} << 30;
  int wideEntries = 100000;
};

[[noreturn]] void usage(const std::string& problem) {
  std::fprintf(stderr,
               "%s\nusage: tj_bench [--server nginx|apache] [--auth none|basic] [--runs N]\n"
               "                [--folders N] [--files N] [--size BYTES] [--selected PERCENT]\n"
               "                [--logs PERCENT] [--no-rclone] [--parallel N] [--relay]\n"
               "                [--relay-runs N] [--relay-delays MS,MS...] [--syscalls]\n"
               "                [--serve DIR]\n"
               "       tj_bench --memory [--large-size BYTES] [--wide-entries N]\n"
               "       tj_bench --throttled [--throttled-runs N] [walk options]\n",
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
    if (name == "--memory" || name == "--throttled") {
      (name == "--memory" ? options.memory : options.throttled) = true;
      continue;
    }
    if (name == "--relay" || name == "--syscalls") {
      (name == "--relay" ? options.relay : options.syscalls) = true;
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
    } else if (name == "--throttled-runs") {
      options.throttledRuns = static_cast<int>(number());
    } else if (name == "--relay-runs") {
      options.relayRuns = static_cast<int>(number());
    } else if (name == "--parallel") {
      options.parallel = static_cast<int>(number());
      if (options.parallel < 1 || options.parallel > kMostParallel) {
        usage("--parallel must be 1 to " + std::to_string(kMostParallel));
      }
    } else if (name == "--relay-delays") {
      options.relayDelaysMs.clear();
      std::istringstream list(value);
      for (std::string item; std::getline(list, item, ',');) {
        const double ms = std::stod(item);
        if (!(ms > 0)) usage("a relay delay must be above 0 ms: " + item);
        options.relayDelaysMs.push_back(ms);
      }
      if (options.relayDelaysMs.empty()) usage("no relay delay given");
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
    } else if (name == "--serve") {
      options.serveDir = value;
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

Environment toolEnvironment(const std::string& davUrl, const std::string& folder,
                            const fs::path& work, const Options& options) {
  return {{"PATH", searchPath()},
          {"TJ_WEBDAV", davUrl},
          {"TJ_FOLDER", folder},
          {"TJ_USER", options.basic ? "tj" : ""},
          {"TJ_SECERT", options.basic ? "secret" : ""},
          {"TJ_CONFIG", (work / "no-settings" / "tj.conf").string()}};
}

// tj's environment with `requests` in flight at once.
Environment inParallel(Environment env, int requests) {
  env["TJ_PARALLEL"] = std::to_string(requests);
  return env;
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

// What a run must show to count: its totals, and the requests the server saw (method, target
// and status of each, in order unless `anyOrder`), on at most `mostConnections`. -1, null and
// 0: not checked.
struct Expected {
  std::int64_t success = -1;
  std::int64_t filtered = -1;
  const std::vector<AccessRecord>* requests = nullptr;
  bool anyOrder = false;
  int mostConnections = 0;
};

// What a walk with `requests` in flight must show: `expected`'s requests in any order, on at
// most that many connections.
Expected inAnyOrder(Expected expected, int requests) {
  expected.anyOrder = true;
  expected.mostConnections = requests;
  return expected;
}

// Why a run does not count, by its exit status and totals; "" when it does.
std::string judged(const Measured& measured, const Expected& expected) {
  if (measured.exitCode != 0) {
    // The end of what it printed says why; a walk prints a line per file before it.
    const std::size_t kept = std::min<std::size_t>(measured.text.size(), 600);
    return "exit status " + std::to_string(measured.exitCode) +
           (kept ? ": " + measured.text.substr(measured.text.size() - kept)
                 : " (its error output is not kept)");
  }
  if (expected.success >= 0 &&
      (measured.success != expected.success || measured.filtered != expected.filtered)) {
    return "totals success " + std::to_string(measured.success) + " filtered " +
           std::to_string(measured.filtered) + ", expected " + std::to_string(expected.success) +
           " and " + std::to_string(expected.filtered);
  }
  return "";
}

// One measured run of a contender: its figures, what the server (and the relay, when the run
// went through one) saw meanwhile, and whether the run counts.
class Runner {
 public:
  explicit Runner(const RealServer& server, RelayProcess* relay = nullptr)
      : server_(server), relay_(relay) {}

  template <typename Run>
  void add(Contender& row, const Run& run, const Expected& expected = {}) {
    std::size_t before = server_.accessLog().size();
    Measured measured = run();
    std::vector<AccessRecord> records = settledLog(server_);
    std::vector<AccessRecord> seen(records.begin() + static_cast<std::ptrdiff_t>(before),
                                   records.end());
    RunFigures figures{.seconds = measured.seconds,
                       .cpuSeconds = measured.cpuSeconds,
                       .peakRssKiB = measured.peakRssKiB,
                       .connections = distinctConnections(seen),
                       .requests = seen.size(),
                       .success = measured.success,
                       .filtered = measured.filtered};
    std::string failure = relay_ ? relayed(figures) : "";
    if (std::string why = judged(measured, expected); !why.empty()) {
      failure = why;
    } else if (expected.mostConnections > 0 && figures.connections > expected.mostConnections) {
      failure = std::to_string(figures.connections) + " connections, at most " +
                std::to_string(expected.mostConnections) + " allowed";
    } else if (expected.requests && failure.empty()) {
      failure = expected.anyOrder ? differentRequestCounts(*expected.requests, seen)
                                  : differentRequests(*expected.requests, seen);
    }
    takeRun(row, figures, failure);
  }

 private:
  // Takes the relay's figures of the run's connections; returns why they fail the run, if so.
  std::string relayed(RunFigures& figures) {
    const auto connections = static_cast<std::size_t>(figures.connections);
    std::vector<RelayedConnection> ended = relay_->ended(connections, std::chrono::seconds(5));
    figures.roundTrips = 0;
    bool failed = false;
    for (const RelayedConnection& c : ended) {
      figures.roundTrips += c.roundTrips;
      figures.lateMaxUs = std::max(figures.lateMaxUs, c.lateMaxUs);
      figures.lateMeanUs = std::max(figures.lateMeanUs, c.lateMeanUs);
      failed = failed || c.failed;
    }
    if (failed) return "a relayed connection broke";
    if (ended.size() != connections) {
      return "the relay reported " + std::to_string(ended.size()) +
             " connections, the server saw " + std::to_string(connections);
    }
    return "";
  }

  const RealServer& server_;
  RelayProcess* relay_;
};

// `prefix`: a program that runs tj (strace), or nothing.
Measured runTool(const Environment& env, std::vector<std::string> prefix = {}) {
  prefix.insert(prefix.end(), {TJ_BINARY, "-date", kPeriod});
  Measured measured = measure(prefix, env, Capture::Stderr);
  readTotals(measured.text, measured.success, measured.filtered);
  return measured;
}

// tj_replay or tj_floor over a request file, towards the server or a relay in front of it.
Measured runRequests(const char* binary, int port, const fs::path& file,
                     std::vector<std::string> prefix = {}) {
  prefix.insert(prefix.end(), {binary, "127.0.0.1", std::to_string(port), file.string()});
  Measured measured = measure(prefix, {}, Capture::Stdout);
  static const std::regex counts("success (\\d+) filtered (\\d+)");
  std::smatch match;
  measured.success = measured.filtered = -1;
  if (std::regex_search(measured.text, match, counts)) {
    measured.success = std::stoll(match[1]);
    measured.filtered = std::stoll(match[2]);
  }
  return measured;
}

// What one walk costs in system calls, counted by strace over the program and its threads.
// `run` runs the walk behind the strace command it is given; a walk that fails its checks
// gives no figure and fails the bench.
template <typename Run>
void countSystemCalls(const std::string& name, const Run& run, std::size_t requests,
                      const Expected& expected) {
  const fs::path counts = fs::temp_directory_path() / ("tj-bench-strace-" + name);
  Measured measured = run(std::vector<std::string>{"strace", "-f", "-c", "-o", counts.string()});
  std::ifstream in(counts);
  std::vector<std::pair<long, std::string>> calls;
  long total = 0;
  for (std::string line; std::getline(in, line);) {
    // "% time seconds usecs/call calls [errors] syscall": the calls are the fourth column.
    std::istringstream fields(line);
    std::vector<std::string> words{std::istream_iterator<std::string>(fields), {}};
    if (words.size() < 5 || !std::isdigit(static_cast<unsigned char>(words[3][0]))) continue;
    if (words.back() == "total") {
      total = std::stol(words[3]);
    } else {
      calls.emplace_back(std::stol(words[3]), words.back());
    }
  }
  fs::remove(counts);
  Contender row{.name = "system calls of " + name};
  std::string failure = judged(measured, expected);
  if (failure.empty() && total == 0) failure = "strace counted nothing";
  takeRun(row, {.seconds = measured.seconds}, failure);
  if (!failure.empty()) {
    std::printf("system calls of %s: not counted (%s)\n", name.c_str(), failure.c_str());
    return;
  }
  std::sort(calls.rbegin(), calls.rend());
  std::printf("system calls of one walk, %s: %ld, %.2f per request;", name.c_str(), total,
              static_cast<double>(total) / static_cast<double>(std::max<std::size_t>(requests, 1)));
  for (std::size_t i = 0; i < std::min<std::size_t>(calls.size(), 6); ++i) {
    std::printf(" %s %ld", calls[i].second.c_str(), calls[i].first);
  }
  std::printf("\n");
}

// tj (one request at a time and with options.parallel in flight), the floor and the raw replay
// through tj_relay at each delay.
void benchRelay(const Options& options, const RealServer& server, const fs::path& share,
                const fs::path& work, const TreeFacts& facts, const ReplayPlan& plan,
                const Expected& expected) {
  const int runs = options.relayRuns > 0 ? options.relayRuns : options.runs;
  const std::string parallelName = "tj, parallel " + std::to_string(options.parallel);
  for (double delayMs : options.relayDelaysMs) {
    const auto micros = std::chrono::microseconds(std::llround(delayMs * 1000));
    RelayProcess relay(TJ_RELAY_BINARY, server.port(), micros);
    ReplayPlan relayedPlan = plan;
    relayedPlan.baseUrl = relay.baseUrl();
    const fs::path file = work / ("requests-relay-" + std::to_string(micros.count()) + ".bin");
    writeReplayFile(relayedPlan, file);
    const Environment env =
        toolEnvironment(relay.baseUrl() + "/dav", facts.startFolder, work, options);
    const Environment parallelEnv = inParallel(env, options.parallel);
    Runner runner(server, &relay);
    Contender tool{.name = "tj"};
    Contender parallel{.name = parallelName};
    Contender floor{.name = "floor (tj_floor)"};
    Contender raw{.name = "raw replay (tj_replay)"};
    for (int run = 0; run < runs; ++run) {
      restoreTree(share, facts);
      runner.add(
          tool, [&] { return runTool(env); }, expected);
      restoreTree(share, facts);
      runner.add(
          parallel, [&] { return runTool(parallelEnv); }, inAnyOrder(expected, options.parallel));
      restoreTree(share, facts);
      runner.add(
          floor, [&] { return runRequests(TJ_FLOOR_BINARY, relay.port(), file); }, expected);
      restoreTree(share, facts);
      runner.add(
          raw, [&] { return runRequests(TJ_REPLAY_BINARY, relay.port(), file); }, expected);
    }
    char title[256];
    std::snprintf(title, sizeof title,
                  "through tj_relay, %g ms each way (%g ms per round trip), nginx plain: "
                  "runs interleaved",
                  delayMs, 2 * delayMs);
    printRelayTable(title, {tool, parallel, floor, raw});
    const std::string parallelLabel = "tj(parallel " + std::to_string(options.parallel) + ")";
    std::printf("%s   %s   %s   %s\n", ratio("tj/floor", tool, floor).c_str(),
                ratio("tj/raw", tool, raw).c_str(),
                ratio(parallelLabel + "/raw", parallel, raw).c_str(),
                ratio(parallelLabel + "/tj", parallel, tool).c_str());
  }
}

// Keeps the share of a walk up so that a profiler can run tj, the floor or the replay by hand.
// Writes into `dir`: env.sh (the tool's environment as exports), restore.sh (puts the moved
// files back, to run before each walk), requests.bin (the first walk's requests for tj_floor and
// tj_replay) and port; then serves until its standard input ends.
void serveForProfiling(const fs::path& dir, const RealServer& server, const fs::path& share,
                       const Environment& env, const TreeFacts& facts, const fs::path& replayFile) {
  fs::create_directories(dir);
  auto quoted = [](const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
  };
  std::ofstream envFile(dir / "env.sh");
  for (const auto& [name, value] : env)
    envFile << "export " << name << "=" << quoted(value) << "\n";
  std::ofstream restore(dir / "restore.sh");
  for (const std::string& path : facts.movable) {
    fs::path log = share / path;
    fs::path txt = log;
    txt.replace_extension(".txt");
    restore << "[ -e " << quoted(txt.string()) << " ] && mv " << quoted(txt.string()) << " "
            << quoted(log.string()) << "\n";
  }
  restore << "true\n";
  fs::copy_file(replayFile, dir / "requests.bin", fs::copy_options::overwrite_existing);
  std::ofstream(dir / "port") << server.port() << "\n";
  envFile.close();
  restore.close();
  std::printf("serving on port %d; files in %s; end standard input to stop\n", server.port(),
              dir.c_str());
  std::fflush(stdout);
  for (std::string line; std::getline(std::cin, line);) {
  }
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
  runner.add(warmup, [&] { return runTool(env); }, {facts.success, facts.filtered});
  if (warmup.failed) throw std::runtime_error("tj's first walk failed: " + warmup.failure);
  restoreTree(share, facts);
  ReplayPlan plan{.baseUrl = server.baseUrl()};
  if (options.basic) plan.credentials = Credentials{"tj", "secret"};
  plan.requests = server.accessLog();
  const fs::path replayFile = work.path() / "requests.bin";
  const fs::path curlConfig = work.path() / "curl.conf";
  writeReplayFile(plan, replayFile);
  writeCurlConfig(plan, curlConfig, work.path() / "propfind.xml");
  const Expected expected{facts.success, facts.filtered, &plan.requests};
  if (!options.serveDir.empty()) {
    serveForProfiling(options.serveDir, server, share, env, facts, replayFile);
    return;
  }

  Contender tool{.name = "tj"};
  Contender parallel{.name = "tj, parallel " + std::to_string(options.parallel)};
  Contender widest{.name = "tj, parallel " + std::to_string(kMostParallel)};
  const Environment parallelEnv = inParallel(env, options.parallel);
  const Environment widestEnv = inParallel(env, kMostParallel);
  Contender start{.name = "tj over an empty folder"};
  Contender floor{.name = "floor (tj_floor)"};
  Contender limit{.name = "limit (tj_replay)"};
  Contender curl{.name = "curl, one process"};
  for (int run = 0; run < options.runs; ++run) {
    restoreTree(share, facts);
    runner.add(
        tool, [&] { return runTool(env); }, expected);
    runner.add(start, [&] { return runTool(startOnly); }, {0, 0});
    restoreTree(share, facts);
    runner.add(
        parallel, [&] { return runTool(parallelEnv); }, inAnyOrder(expected, options.parallel));
    restoreTree(share, facts);
    runner.add(
        widest, [&] { return runTool(widestEnv); }, inAnyOrder(expected, kMostParallel));
    restoreTree(share, facts);
    runner.add(
        floor, [&] { return runRequests(TJ_FLOOR_BINARY, server.port(), replayFile); }, expected);
    restoreTree(share, facts);
    runner.add(
        limit, [&] { return runRequests(TJ_REPLAY_BINARY, server.port(), replayFile); }, expected);
    restoreTree(share, facts);
    runner.add(
        curl,
        [&] {
          return measure({"curl", "-K", curlConfig.string()}, {{"PATH", searchPath()}},
                         Capture::StdoutMarkers);
        },
        expected);
  }
  start.success = start.filtered = -1;  // another folder: its totals are not the tree's
  std::vector<Contender> rows = {tool, parallel, widest, start, floor, limit, curl};

  std::optional<Contender> rclone;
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
    rclone = Contender{.name = "rclone lsf -R, then cat"};
    for (int run = 0; run < options.runs; ++run) {
      runner.add(*rclone,
                 [&] {
                   Measured listed = measure({"rclone", "--config", config, "lsf", "-R", remote},
                                             rcloneEnv, Capture::Stdout);
                   Measured fetched = measure({"rclone", "--config", config, "cat", "--include",
                                               std::string("*") + kPeriod + "*", remote},
                                              rcloneEnv, Capture::StdoutMarkers);
                   fetched.seconds += listed.seconds;
                   fetched.cpuSeconds += listed.cpuSeconds;
                   fetched.peakRssKiB = std::max(fetched.peakRssKiB, listed.peakRssKiB);
                   if (listed.exitCode != 0) fetched.exitCode = listed.exitCode;
                   return fetched;
                 },
                 {facts.success, facts.filtered});
    }
    rows.push_back(*rclone);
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
  std::printf("%s   %s   %s   %s   %s", ratio("tj/floor", tool, floor).c_str(),
              ratio("tj/limit", tool, limit).c_str(), ratio("tj/curl", tool, curl).c_str(),
              ratio("floor/limit", floor, limit).c_str(), ratio("limit/curl", limit, curl).c_str());
  if (rclone) std::printf("   %s", ratio("tj/rclone", tool, *rclone).c_str());
  // What keeping requests in flight costs where the network costs nothing: time and CPU.
  const std::string parallelLabel = "tj(parallel " + std::to_string(options.parallel) + ")/tj";
  const std::string widestLabel = "tj(parallel " + std::to_string(kMostParallel) + ")/tj";
  std::printf("\n%s   %s   CPU: %s   %s", ratio(parallelLabel, parallel, tool).c_str(),
              ratio(widestLabel, widest, tool).c_str(),
              cpuRatio(parallelLabel, parallel, tool).c_str(),
              cpuRatio(widestLabel, widest, tool).c_str());
  // Start-up, negotiation and the first listing are part of every whole run above; shown
  // alone, they are not taken off any figure.
  std::printf(
      "\nstart-up alone (tj over an empty folder: start, negotiation, one listing): "
      "%s s median\n",
      medianText(start).c_str());

  if (options.syscalls) {
    std::printf("\n");
    restoreTree(share, facts);
    countSystemCalls(
        "tj", [&](std::vector<std::string> strace) { return runTool(env, std::move(strace)); },
        plan.requests.size(), expected);
    restoreTree(share, facts);
    countSystemCalls(
        "floor",
        [&](std::vector<std::string> strace) {
          return runRequests(TJ_FLOOR_BINARY, server.port(), replayFile, std::move(strace));
        },
        plan.requests.size(), expected);
  }
  if (options.relay) benchRelay(options, server, share, work.path(), facts, plan, expected);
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
  // A run of tj on the fake share: its figures, checked against `expected`.
  auto runOnShare = [&](Contender& row, const Environment& runEnv, const Expected& expected) {
    const int connectionsBefore = share.connectionCount();
    const std::size_t requestsBefore = share.requests().size();
    Measured measured = runTool(runEnv);
    takeRun(row,
            {.seconds = measured.seconds,
             .cpuSeconds = measured.cpuSeconds,
             .peakRssKiB = measured.peakRssKiB,
             .connections = share.connectionCount() - connectionsBefore,
             .requests = share.requests().size() - requestsBefore,
             .success = measured.success,
             .filtered = measured.filtered},
            judged(measured, expected));
  };
  for (int run = 0; run < runs; ++run) {
    runOnShare(tool, env, {log.success, log.filtered});
    runOnShare(start, startOnly, {0, 0});
    zlibSeconds.push_back(zlibInflateSeconds(log));
  }
  start.success = start.filtered = -1;  // another folder: its totals are not the file's
  printTable("memory: one selected file of " + std::to_string(log.decodedSize) +
                 " bytes, gzip-coded to " + std::to_string(log.coded.size()) + " bytes (" +
                 std::to_string(log.decodedSize / static_cast<std::int64_t>(log.coded.size())) +
                 ":1)",
             {tool, start}, log.success, log.filtered);
  const Contender zlib{.name = "zlib", .seconds = zlibSeconds};
  std::printf("zlib alone, inflating the same body into a 64 KiB buffer: median %s s\n",
              medianText(zlib).c_str());
  std::string less = "n/a";
  if (tool.anyPassed() && start.anyPassed()) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", (tool.median() - start.median()) / zlib.median());
    less = text;
  }
  std::printf("%s   (tj - tj over an empty folder, %s s)/zlib %s\n",
              ratio("tj/zlib", tool, zlib).c_str(), medianText(start).c_str(), less.c_str());
}

// A share that limits requests: nginx's limit_req at kRate requests a second with a burst of
// kRate let through at once (what a sliding window of kRate a second meets exactly), the rest
// refused with 429 and no Retry-After. tj walks it knowing the limit (max_requests kRate/1) and
// not knowing it, interleaved. A walk of R requests takes there at least (R - kRate) / kRate
// seconds; each run is set against that least time, and the refusals are counted from nginx's
// access log. Runs that do not give the tree's totals fail, as everywhere.
void benchThrottled(const Options& options) {
  constexpr int kRate = 100;
  test::TempDir work("tj-bench-throttled");
  const fs::path share = work.path() / "share";
  fs::create_directories(share);
  std::printf("writing the tree ...\n");
  std::fflush(stdout);
  const TreeFacts facts = writeWalkTree(share, options.tree);
  RealServer server(
      {.kind = test::ServerKind::Nginx,
       .root = share,
       .auth = options.basic ? test::ServerAuth::Basic : test::ServerAuth::None,
       .limitRequests = test::RequestRate{.perSecond = kRate, .burst = kRate, .status = 429}});
  const Environment unknown =
      toolEnvironment(server.davUrl(), facts.startFolder, work.path(), options);
  Environment known = unknown;
  known["TJ_MAX_REQUESTS"] = std::to_string(kRate) + "/1";

  struct Row {
    Contender contender;
    const Environment* env;
    double target;                       // wall time against the least time, at most
    std::vector<double> againstLeast{};  // of each passing run
    std::vector<std::size_t> refusals{};
  };
  std::vector<Row> rows = {
      {.contender = {.name = "tj, max_requests 100/1"}, .env = &known, .target = 1.05},
      {.contender = {.name = "tj, no setting"}, .env = &unknown, .target = 1.5}};
  const Expected expected{facts.success, facts.filtered};
  // One run: its figures, the requests nginx answered and the ones it refused.
  for (int run = 0; run < options.throttledRuns; ++run) {
    for (Row& row : rows) {
      restoreTree(share, facts);
      // nginx's bucket drains in a second; each run starts with a full burst.
      std::this_thread::sleep_for(std::chrono::milliseconds(1100));
      const std::size_t before = server.accessLog().size();
      Measured measured = runTool(*row.env);
      const std::vector<AccessRecord> records = settledLog(server);
      std::size_t refused = 0, answered = 0;
      for (std::size_t i = before; i < records.size(); ++i) {
        (records[i].status == 429 ? refused : answered) += 1;
      }
      const std::string failure = judged(measured, expected);
      takeRun(row.contender,
              {.seconds = measured.seconds,
               .cpuSeconds = measured.cpuSeconds,
               .peakRssKiB = measured.peakRssKiB,
               .connections = distinctConnections(std::vector<AccessRecord>(
                   records.begin() + static_cast<std::ptrdiff_t>(before), records.end())),
               .requests = answered,
               .success = measured.success,
               .filtered = measured.filtered},
              failure);
      if (!failure.empty()) continue;
      const double least = static_cast<double>(answered > kRate ? answered - kRate : 0) / kRate;
      row.againstLeast.push_back(least > 0 ? measured.seconds / least : 0);
      row.refusals.push_back(refused);
    }
  }

  std::vector<Contender> table;
  for (const Row& row : rows) table.push_back(row.contender);
  char title[256];
  std::snprintf(title, sizeof title,
                "nginx limiting requests (limit_req %d r/s, burst=%d nodelay, 429 without "
                "Retry-After): %lld folders, %lld selected; runs interleaved",
                kRate, kRate, static_cast<long long>(facts.folders),
                static_cast<long long>(facts.selected));
  printTable(title, table, facts.success, facts.filtered);
  for (const Row& row : rows) {
    if (!row.contender.anyPassed()) {
      std::printf("%s: no passing run\n", row.contender.name.c_str());
      continue;
    }
    std::vector<double> ratios = row.againstLeast;
    std::sort(ratios.begin(), ratios.end());
    std::vector<std::size_t> refusals = row.refusals;
    std::sort(refusals.begin(), refusals.end());
    const double leastSeconds =
        static_cast<double>(row.contender.requests > kRate ? row.contender.requests - kRate : 0) /
        kRate;
    std::printf(
        "%s: median %.2f s, least %.2f s ((%zu requests - %d) / %d s), wall/least median "
        "%.3f (runs %.3f to %.3f; target at most %.2f), refusals median %zu (%zu to %zu)\n",
        row.contender.name.c_str(), row.contender.median(), leastSeconds, row.contender.requests,
        kRate, kRate, ratios[ratios.size() / 2], ratios.front(), ratios.back(), row.target,
        refusals[refusals.size() / 2], refusals.front(), refusals.back());
  }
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
  runner.add(
      largeRow,
      [&] {
        return runTool(toolEnvironment(server.davUrl(), large.startFolder, work.path(), options));
      },
      {large.success, large.filtered});
  printTable("memory: one selected file of " + std::to_string(options.largeSize) + " bytes",
             {largeRow}, large.success, large.filtered);

  benchGzipFile(options, work.path());

  Contender wideRow{.name = "tj, one wide folder"};
  runner.add(
      wideRow,
      [&] {
        return runTool(toolEnvironment(server.davUrl(), wide.startFolder, work.path(), options));
      },
      {wide.success, wide.filtered});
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
    } else if (options.throttled) {
      benchThrottled(options);
    } else {
      benchWalk(options);
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "tj_bench: %s\n", error.what());
    return 1;
  }
  if (failedRuns() > 0) {
    std::printf(
        "tj_bench: FAILED: %d runs did not pass their checks (exit status, expected "
        "totals, requests, connections); they are left out of every figure above\n",
        failedRuns());
    return 1;
  }
  return 0;
}
