// The report's forms piece by piece: how the CSV form writes a cell, the JSON form's end with
// the figures it takes when the client counts them, and local time with its offset.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <string>

#include "report/local_time.h"
#include "report/report_form.h"

namespace tj::report {
namespace {

using Outcome = tally::Step::Outcome;

// A file's row holds the same text in its first two text cells: each cell as RFC 4180
// quotes it, after a "'" when it would begin as a spreadsheet formula.
TEST(CsvForm, CellsAreQuotedAndNeverBeginAFormula) {
  const struct {
    std::string path;
    std::string cell;
  } cases[] = {
      {"a/2024_04.txt", "a/2024_04.txt"},
      {"云盘/中文.txt", "云盘/中文.txt"},
      {"a,b", "\"a,b\""},
      {"a\"b\"", "\"a\"\"b\"\"\""},
      {"a\nb", "\"a\nb\""},
      {"a\r\nb", "\"a\r\nb\""},
      {"=cmd|' /C calc'!A0", "'=cmd|' /C calc'!A0"},
      {"+1", "'+1"},
      {"-1", "'-1"},
      {"@SUM(A1)", "'@SUM(A1)"},
      {"\tx", "'\tx"},
      {"\rx", "\"'\rx\""},
      {"=a,b", "\"'=a,b\""},
      {"a=b", "a=b"},
      {"'=x", "'=x"},
  };
  auto form = csvForm();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string row =
        form->file({.listedPath = c.path, .readPath = c.path, .read = {.outcome = Outcome::Done}});
    EXPECT_EQ(row, "file," + c.cell + "," + c.cell + ",not_needed,,,done,,,0,0,,\r\n");
  }
}

TEST(CsvForm, HeadAndTotalsRows) {
  auto form = csvForm();
  const RunFacts facts{.period = "2024_04", .startFolder = "-根"};
  EXPECT_EQ(form->head(facts),
            "\xEF\xBB\xBFrow,path,read_path,move,move_status,move_error,read,read_status,"
            "read_error,success,filtered,bytes,fatal\r\n");
  EXPECT_EQ(form->file({.listedPath = "x.log",
                        .readPath = "x.txt",
                        .move = {.outcome = Outcome::Failed, .status = 423, .error = "MOVE x: 423"},
                        .read = {.outcome = Outcome::Failed, .error = "Get \"u\": cut, short"}}),
            "file,x.log,x.txt,failed,423,MOVE x: 423,failed,,\"Get \"\"u\"\": cut, short\",0,0,,"
            "\r\n");
  EXPECT_EQ(form->tail(facts, {.finished = true, .fatal = ""},
                       {.success = 3, .filtered = 2, .bytes = 99}),
            "totals,'-根,,,,,,,,3,2,99,\r\n");
  EXPECT_EQ(form->tail(facts, {.finished = false, .fatal = "PROPFIND /根/a/: 500"}, {}),
            "totals,'-根,,,,,,,,0,0,0,PROPFIND /根/a/: 500\r\n");
}

// The requests sent and the waits, once the client counts them, close the object; while they
// are unset nothing stands for them.
TEST(JsonForm, EndTakesTheRequestsAndWaitsWhenGiven) {
  const RunFacts facts{.period = "2024_04", .startFolder = "根"};
  const Totals totals{.success = 1, .filtered = 2, .bytes = 3};
  const std::string end = ",\n  \"totals\": {\"success\":1,\"filtered\":2,\"bytes\":3}";
  for (bool counted : {false, true}) {
    SCOPED_TRACE(counted ? "counted" : "not counted");
    auto form = jsonForm();
    form->head(facts);
    RunEnd runEnd{.finished = false, .fatal = "ReadDir /根/: 500", .ended = 0};
    if (counted) {
      runEnd.requests = 57;
      runEnd.waits = 3;
    }
    std::string tail = form->tail(facts, runEnd, totals);
    const std::string start = "],\n  \"finished\": false,\n  \"fatal\": \"ReadDir /根/: 500\",\n";
    ASSERT_TRUE(tail.starts_with(start)) << tail;
    EXPECT_TRUE(
        tail.ends_with(end + (counted ? ",\n  \"requests\": 57,\n  \"waits\": 3" : "") + "\n}\n"))
        << tail;
  }
}

#ifndef _WIN32
TEST(LocalTime, IsoTimeWithTheZonesOffset) {
  const struct {
    const char* zone;
    std::time_t moment;
    const char* shown;
  } cases[] = {
      {"UTC0", 0, "1970-01-01T00:00:00+00:00"},
      {"CST-8", 0, "1970-01-01T08:00:00+08:00"},
      {"NST+3:30", 0, "1969-12-31T20:30:00-03:30"},
      // 2024-07-03 09:46:40 UTC, in summer time and out of it.
      {"EST5EDT,M3.2.0,M11.1.0", 1720000000, "2024-07-03T05:46:40-04:00"},
      {"EST5EDT,M3.2.0,M11.1.0", 1704067200, "2023-12-31T19:00:00-05:00"},
      {"CST-8", 1714527000, "2024-05-01T09:30:00+08:00"},
  };
  const char* before = getenv("TZ");
  const std::string saved = before ? before : "";
  for (const auto& c : cases) {
    setenv("TZ", c.zone, 1);
    EXPECT_EQ(isoLocalTime(c.moment), c.shown) << c.zone;
  }
  if (before) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}
#endif

}  // namespace
}  // namespace tj::report
