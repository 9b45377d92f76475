// The grouping by card and the card lookup that the add command and the console's dry add share; the
// rest of the plan is tested through the window's add command.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "common/Json.h"
#include "matching/AddPlan.h"
#include "matching/CardPayload.h"

using namespace hm;

namespace {

TEST(AddPlan, GroupsPlacesByCardInOrderOfFirstAppearance) {
    const std::vector<AddPlan::Group> groups = AddPlan::GroupByCard({7, 3, 7, 0, 3, 7});
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0].cardId, 7);
    EXPECT_EQ(groups[0].rows, (std::vector<std::size_t>{0, 2, 5}));
    EXPECT_EQ(groups[1].cardId, 3);
    EXPECT_EQ(groups[1].rows, (std::vector<std::size_t>{1, 4}));
    EXPECT_EQ(groups[2].cardId, 0);
    EXPECT_EQ(groups[2].rows, (std::vector<std::size_t>{3}));
    EXPECT_TRUE(AddPlan::GroupByCard({}).empty());
}

TEST(AddPlan, TheFinderKnowsACardByTheIdItsReaderGives) {
    const Json list = ParseJson(R"([{"nmID":5,"title":"first"}, {"nmID":"6","title":"text id"},
                                    {"nmID":5,"title":"second"}, {"title":"no id"}])");
    const std::vector<Json>& cards = list.AsArray();
    const auto title = [](const Json* card) { return card ? card->Find("title")->AsString() : "none"; };

    // The add command's reading: only a numeric "nmID" is an id, and the first card of an id wins.
    const AddPlan::CardFinder numeric(cards);
    EXPECT_EQ(title(numeric.Find(5)), "first");
    EXPECT_EQ(title(numeric.Find(6)), "none");
    EXPECT_EQ(title(numeric.Find(0)), "none");

    // The dry add's: a card without a numeric "nmID" is card 0.
    const AddPlan::CardFinder orZero(cards, [](const Json& card) -> std::optional<std::int64_t> {
        return CardPayload::Long(card, "nmID").value_or(0);
    });
    EXPECT_EQ(title(orZero.Find(5)), "first");
    EXPECT_EQ(title(orZero.Find(0)), "text id");
}

// The add command makes a big plan a few groups at a time: whatever the slices, the plan is the one Build
// makes, the groups whose card is missing included; no card here makes the builder write to the log.
TEST(AddPlan, BodiesBuiltInSlicesMakeTheSamePlanAsOneBuild) {
    const Json list = ParseJson(R"([
        {"nmID":11,"vendorCode":"a-11","sizes":[{"techSize":"S","skus":["2000000000011"]},{"techSize":"M","skus":["2000000000012"]}]},
        {"nmID":12,"vendorCode":"b-12","sizes":[{"techSize":"S","skus":["2000000000021"]}]},
        {"nmID":13,"vendorCode":"","sizes":[{"techSize":"S","skus":["2000000000031"]}]}])");
    const std::vector<Json>& cards = list.AsArray();
    const std::vector<AddPlan::Picked> picked = {{"2000000000011", "Платье S", "11", "04601234000013"},
                                                 {"2000000000021", "Юбка", "12", "04601234000020"},
                                                 {"2000000000099", "Снятая", "99", "04601234000037"},
                                                 {"2000000000012", "Платье M", "11", "04601234000044"},
                                                 {"2000000000031", "Брюки", " 13 ", "04601234000051"},
                                                 {"2000000000021", "Юбка", "12", "04601234000020"}};
    const AddPlan::Plan whole = AddPlan::Build(picked, cards);
    ASSERT_EQ(whole.bodies.size(), 3u);

    for (const std::size_t slice : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{10}}) {
        SCOPED_TRACE(slice);
        AddPlan::Plan parts = AddPlan::Start(picked);
        const AddPlan::CardFinder finder(cards);
        for (std::size_t from = 0; from < parts.groups.size(); from += slice)
            AddPlan::AddBodies(parts, picked, finder, from, from + slice);
        ASSERT_EQ(parts.groups.size(), whole.groups.size());
        for (std::size_t g = 0; g < whole.groups.size(); ++g) {
            EXPECT_EQ(parts.groups[g].cardId, whole.groups[g].cardId);
            EXPECT_EQ(parts.groups[g].rows, whole.groups[g].rows);
        }
        EXPECT_EQ(parts.cardIds, whole.cardIds);
        EXPECT_EQ(parts.bodies, whole.bodies);
        EXPECT_EQ(parts.maps, whole.maps);
        EXPECT_EQ(parts.lines, whole.lines);
        EXPECT_EQ(parts.expected, whole.expected);
        EXPECT_EQ(parts.vendorCodes, whole.vendorCodes);
    }
}

}  // namespace
