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
    // A share may ignore the case of letters: names that differ only there may be one entry.
    {"read of a move's destination named in other case",
     {Kind::Read, "a/X.TXT"},
     {Kind::Move, "a/x.log", "a/x.txt"},
     true},
    {"moves into one folder named in two cases, which the walk lists later",
     {Kind::Move, "a/X.log/2.log", "a/X.txt/2.txt"},
     {Kind::Move, "a/x.log/1.log", "a/x.txt/1.txt"},
     true},
    {"read in a folder a move replaces",
     {Kind::Read, "a/q.txt/in.txt"},
     {Kind::Move, "a/q.log", "a/q.txt"},
     true},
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
    // A move with overwrite replaces a folder at its destination, with all it holds.
    {"move onto a folder holding a file read before it",
     {Kind::Move, "a/q.log", "a/q.txt"},
     {Kind::Read, "a/q.txt/in.txt"},
     true},
    {"move onto a folder holding an earlier move's file",
     {Kind::Move, "a/q.log", "a/q.txt"},
     {Kind::Move, "a/q.txt/s/x.log", "a/q.txt/s/x.txt"},
     true},
    {"move onto a name beside an earlier move's folder",
     {Kind::Move, "a/q.log", "a/q.txt"},
     {Kind::Move, "a/q.txtx/x.log", "a/q.txtx/x.txt"},
     false},
    // A later listing shows in which order moves brought their entries into a folder.
    {"moves into a folder the walk lists later",
     {Kind::Move, "a/x.log/2.log", "a/x.txt/2.txt"},
     {Kind::Move, "a/x.log/1.log", "a/x.txt/1.txt"},
     true},
    {"moves making folders side by side in a folder the walk lists later",
     {Kind::Move, "a/x.log/b/2.log", "a/x.txt/b/2.txt"},
     {Kind::Move, "a/x.log/a/1.log", "a/x.txt/a/1.txt"},
     true},
    {"a move into a folder listed later and one in a listed folder",
     {Kind::Move, "a/x.log/2.log", "a/x.txt/2.txt"},
     {Kind::Move, "a/y/1.log", "a/y/1.txt"},
     false},
    {"moves of two .log folders into their .txt folders",
     {Kind::Move, "a/y.log/1.log", "a/y.txt/1.txt"},
     {Kind::Move, "a/x.log/1.log", "a/x.txt/1.txt"},
     false},
    {"moves into folders whose names share a beginning",
     {Kind::Move, "m/1.log", "q/a/1.txt"},
     {Kind::Move, "n/2.log", "q-za/2.txt"},
     false},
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
    {"listing of the folder a move replaces",
     {Kind::Listing, "a/q.txt"},
     {Kind::Move, "a/q.log", "a/q.txt"},
     true},
    {"listing below the folder a move replaces",
     {Kind::Listing, "a/q.txt/sub"},
     {Kind::Move, "a/q.log", "a/q.txt"},
     true},
    {"listing of a folder a move takes away",
     {Kind::Listing, "a/q.log/sub"},
     {Kind::Move, "a/q.log", "a/q.txt"},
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
