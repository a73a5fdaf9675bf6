// The checks of a run of the tool that walked a share written from the sample tree to its
// end: status 0, the totals line last, every path the walk prints among the lines, the files
// on the share afterwards, and the password nowhere in the output.
#pragma once

#include <filesystem>
#include <string>

#include "run_tool.h"
#include "sample_tree.h"

namespace tj::test {

// `shareRoot` is the folder the server serves at its share root.
void expectFinishedWalk(const RunResult& run, const PeriodOutcome& expected,
                        const std::filesystem::path& shareRoot, const std::string& password);

}  // namespace tj::test
