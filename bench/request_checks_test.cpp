// The checks that decide whether a bench run made tj's first walk again: in order for a walk
// of one request at a time, in any order for one with several in flight.
#include "request_checks.h"

#include <gtest/gtest.h>

namespace tj::bench {
namespace {

using test::AccessRecord;

// The fields are connection, method, target and status. The first two records share connection "1"
// and the third came on "2", which the connection test relies on.
const AccessRecord kList{"1", "PROPFIND", "/dav/a/", 207};
const AccessRecord kMove{"1", "MOVE", "/dav/a/x.log", 201};
const AccessRecord kRead{"2", "GET", "/dav/a/x.txt", 200};
const std::vector<AccessRecord> kFirstWalk = {kList, kMove, kRead};

TEST(RequestChecks, AnyOrderAcceptsTheSameRequestsOnlyAsOftenAsTheFirstWalk) {
  struct Case {
    const char* what;
    std::vector<AccessRecord> seen;
    std::string failure;  // "" when the run counts
  };
  // Equal to kMove but for the status, which makes it a different request. In "another status" the
  // lost 201 is reported rather than the new 404, because the first walk's requests are checked
  // first. In "one more, none missing" those all agree, so the 404 is what gets named.
  const AccessRecord moveFailed{"1", "MOVE", "/dav/a/x.log", 404};
  const Case cases[] = {
      {"the same order", {kList, kMove, kRead}, ""},
      {"another order", {kRead, kList, kMove}, ""},
      {"one missing",
       {kList, kRead},
       "MOVE /dav/a/x.log 201: 0 in this run, 1 in tj's first walk (2 requests, 3 in tj's first "
       "walk)"},
      {"one twice",
       {kList, kMove, kRead, kRead},
       "GET /dav/a/x.txt 200: 2 in this run, 1 in tj's first walk (4 requests, 3 in tj's first "
       "walk)"},
      {"another status",
       {kList, moveFailed, kRead},
       "MOVE /dav/a/x.log 201: 0 in this run, 1 in tj's first walk (3 requests, 3 in tj's first "
       "walk)"},
      {"one more, none missing",
       {kList, kMove, moveFailed, kRead},
       "MOVE /dav/a/x.log 404: 1 in this run, 0 in tj's first walk (4 requests, 3 in tj's first "
       "walk)"},
      {"nothing",
       {},
       "PROPFIND /dav/a/ 207: 0 in this run, 1 in tj's first walk (0 requests, 3 in tj's first "
       "walk)"},
  };
  for (const Case& c : cases) {
    // EXPECT_EQ lets the remaining cases run after a failure, and `what` tells which one failed.
    EXPECT_EQ(differentRequestCounts(kFirstWalk, c.seen), c.failure) << c.what;
  }
}

TEST(RequestChecks, InOrderNamesTheFirstRequestOutOfPlace) {
  EXPECT_EQ(differentRequests(kFirstWalk, kFirstWalk), "");
  // Swapping the last two puts both positions 2 and 3 out of place; only the earlier is reported,
  // counted from 1.
  EXPECT_EQ(differentRequests(kFirstWalk, {kList, kRead, kMove}),
            "request 2 was GET /dav/a/x.txt 200, tj's first walk sent MOVE /dav/a/x.log 201");
  EXPECT_EQ(differentRequests(kFirstWalk, {kList, kMove}),
            "request 3 was nothing, tj's first walk sent GET /dav/a/x.txt 200");
}

TEST(RequestChecks, CountsTheConnectionsRequestsCameOn) {
  EXPECT_EQ(distinctConnections({}), 0);
  EXPECT_EQ(distinctConnections(kFirstWalk), 2);
  // Four records with kRead twice and in another order still give the two connections "1" and "2".
  EXPECT_EQ(distinctConnections({kRead, kList, kRead, kMove}), 2);
}

}  // namespace
}  // namespace tj::bench
