#pragma once
// The command-line checks that the program entry runs instead of the window. Each returns the process
// exit code: 0 every verdict passed, 1 a verdict failed, 2 the file or cabinet pointed at does not exist.
#include <string>
#include <vector>

#include "storage/PairStat.h"

namespace hm::SelfTest {

// "--selftest": the pair reader and the merge on a real order-mark database.
int Run(const std::string& dbPath);
// "--excise": the excise-report source on a saved answer of the marketplace's excise report.
int RunExcise(const std::string& path);
// One summary line for a source's pairs.
void Print(const std::string& name, const std::vector<PairStat>& pairs);
// "--dbtest": the whole road of an order mark through a fresh order-mark database.
int RunDbTest();

}  // namespace hm::SelfTest
