#pragma once
// The command-line checks that the program entry runs instead of the window. Each returns the process
// exit code: 0 every verdict passed, 1 a verdict failed, 2 the file or cabinet pointed at does not exist.
#include <cstdint>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/Json.h"
#include "storage/HmCabinet.h"
#include "storage/PairStat.h"

namespace hm::SelfTest {

// "--selftest": the pair reader and the merge on a real order-mark database. A table that could not be
// read fails the check.
int Run(const std::string& dbPath);
// "--excise": the excise-report source on a saved answer of the marketplace's excise report.
int RunExcise(const std::string& path);
// One summary line for a source's pairs.
void Print(const std::string& name, const std::vector<PairStat>& pairs);
// "--dbtest": the whole road of an order mark through a fresh order-mark database.
int RunDbTest();
// "--cabtest": the cabinets store — save and load, delete with the data folder, the move to a new id —
// in a throw-away data folder.
int RunCabTest();
// "--findcache": the find cache's round trip and the tick and colour rules of the result rows.
int RunFindCacheTest();
// "--chartest": the update body of one card (the file's, or a built-in sample) keeps its kinds, barcodes,
// vendor code and marking flag.
int RunCharTest(const std::optional<std::string>& cardPath);
// "--grouptest": the group-refusal analysis and the body builder on built-in cards of one product group.
int RunGroupTest();
// "--logtest": seller id, masking, the telemetry queue file, one delivery to the log endpoint, the
// log-to-telemetry rule, the version comparison and the manifest address. Gives the number of failed
// verdicts (0 to 10).
int RunLogTest();
// "--updtest": fetches the update manifest and prints the verdict the update command would reach.
std::future<int> RunUpdateTest();
// "--linktest": the shared-GTIN marks and the highlight links, in memory.
int RunLinkTest();
// "--find": every barcode of the cabinet's cards and evidence with the GTIN the sources confirm, from the
// user's real cabinet (the named one, else the first). Reads only; 2 when there is no cabinet, 1 (and no
// listing) when a mark table could not be read.
std::future<int> RunFind(std::optional<std::string> name);
// "--adddry": the card-update bodies that writing every confirmed barcode would send, printed and never
// sent. Reads only; 2 when there is no cabinet, 1 (and no bodies) when a mark table could not be read.
std::future<int> RunAddDry(std::optional<std::string> name);
// Writes the cabinet list and gives the cabinet whose name equals `name` exactly, else the first; none
// when there is no cabinet.
std::optional<HmCabinet> Pick(const std::optional<std::string>& name);
// A numeric property of a card as a 64-bit integer; 0 when the card is not an object or the property is
// missing or not a number. A number that is not a whole 64-bit value throws FormatError.
std::int64_t Long(const Json& card, std::string_view propertyName);

}  // namespace hm::SelfTest
