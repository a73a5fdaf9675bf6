// Which work may run ahead of the walk: each row is a pair of pieces of work in walk order and
// whether the later one must wait for the earlier one, worked out from what each sees and
// changes on the share.
#include "tally/work_conflicts.h"

#include <gtest/gtest.h>

namespace tj::tally {
namespace {

using Kind = Touch::Kind;

struct Case {
  const char* why;
  Touch later;
  Touch earlier;
  bool waits;
};

const Case kCases[] = {
    // Reads and listings change nothing.
    {"two reads", {Kind::Read, "a/x.txt"}, {Kind::Read, "a/x.txt"}, false},
    {"a listing after a read", {Kind::Listing, "a"}, {Kind::Read, "a/x.txt"}, false},
    {"a read after a listed folder's listing",
     {Kind::Read, "a/x.txt"},
     {Kind::Listing, "b"},
     false},
    // A read sees the moves before it.
    {"read of a move's destination",
     {Kind::Read, "a/x.txt"},
     {Kind::Move, "a/x.log", "a/x.txt"},
     true},
    {"read of a move's source", {Kind::Read, "a/x.log"}, {Kind::Move, "a/x.log", "a/x.txt"}, true},
    {"read of another file", {Kind::Read, "a/y.txt"}, {Kind::Move, "a/x.log", "a/x.txt"}, false},
    // A move waits for what it would change under an earlier piece of work.
    {"move onto a file read before it",
     {Kind::Move, "a/x.log", "a/x.txt"},
     {Kind::Read, "a/x.txt"},
     true},
    {"move of a file read before it",
     {Kind::Move, "a/x.log", "a/x.txt"},
     {Kind::Read, "a/x.log"},
     true},
    {"move beside a read", {Kind::Move, "a/y.log", "a/y.txt"}, {Kind::Read, "a/x.txt"}, false},
    {"two moves onto one name",
     {Kind::Move, "a/x.log.txt", "a/x.txt.txt"},
     {Kind::Move, "a/x.txt.log", "a/x.txt.txt"},
     true},
    {"moves of different files",
     {Kind::Move, "a/y.log", "a/y.txt"},
     {Kind::Move, "a/x.log", "a/x.txt"},
     false},
    {"move of what an earlier move made",
     {Kind::Move, "a/x.txt", "a/x.txt2"},
     {Kind::Move, "a/x.log", "a/x.txt"},
     true},
    // No move is sent before every listing before it succeeded.
    {"move after any listing", {Kind::Move, "a/x.log", "a/x.txt"}, {Kind::Listing, "zzz"}, true},
    {"move after an unlisted folder",
     {Kind::Move, "a/x.log", "a/x.txt"},
     {Kind::Unlisted, "zzz", "zzz"},
     true},
    // A listing sees the moves into and out of its folder, and the folders a move makes.
    {"listing of a move's source folder",
     {Kind::Listing, "a"},
     {Kind::Move, "a/x.log", "a/x.txt"},
     true},
    {"listing of the folder a move goes into",
     {Kind::Listing, "a/l.txt"},
     {Kind::Move, "a/l.log/x.txt", "a/l.txt/x.txt"},
     true},
    {"listing of a folder above the one a move makes",
     {Kind::Listing, "a"},
     {Kind::Move, "a/l.log/x.txt", "a/l.txt/x.txt"},
     true},
    {"listing of the root above the one a move makes",
     {Kind::Listing, ""},
     {Kind::Move, "a/l.log/x.txt", "a/l.txt/x.txt"},
     true},
    {"listing beside a move", {Kind::Listing, "b"}, {Kind::Move, "a/x.log", "a/x.txt"}, false},
    {"listing of a sibling sharing a prefix",
     {Kind::Listing, "a/l.tx"},
     {Kind::Move, "a/l.log/x.txt", "a/l.txt/x.txt"},
     false},
    // What an unlisted folder may hold: moves from below it to below its renamed form.
    {"read below an unlisted folder",
     {Kind::Read, "a/s/x.txt"},
     {Kind::Unlisted, "a/s", "a/s"},
     true},
    {"read below an unlisted folder's renamed form",
     {Kind::Read, "a/s.txt/x.txt"},
     {Kind::Unlisted, "a/s.log", "a/s.txt"},
     true},
    {"read beside an unlisted folder",
     {Kind::Read, "a/x.txt"},
     {Kind::Unlisted, "a/s", "a/s"},
     false},
    {"read beside, sharing a prefix",
     {Kind::Read, "a/sx/x.txt"},
     {Kind::Unlisted, "a/s", "a/s"},
     false},
    {"listing of an unlisted folder's renamed form",
     {Kind::Listing, "a/s.txt"},
     {Kind::Unlisted, "a/s.log", "a/s.txt"},
     true},
    {"listing above an unlisted folder's renamed form",
     {Kind::Listing, "a"},
     {Kind::Unlisted, "a/s.log", "a/s.txt"},
     true},
    {"listing of a sibling of an unlisted folder",
     {Kind::Listing, "a/t"},
     {Kind::Unlisted, "a/s", "a/s"},
     false},
    {"listing of the parent of an unlisted folder without .log",
     {Kind::Listing, "a"},
     {Kind::Unlisted, "a/s", "a/s"},
     true},
};

TEST(WorkConflicts, LaterWorkWaitsOnlyWhenTheEarlierMayChangeWhatItSees) {
  for (const Case& c : kCases) {
    EXPECT_EQ(mustWaitFor(c.later, c.earlier), c.waits) << c.why;
  }
}

}  // namespace
}  // namespace tj::tally
