// The grouping by card and the card lookup that the add command and the console's dry add share; the
// rest of the plan is tested through the window's add command.
#include <gtest/gtest.h>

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

}  // namespace
