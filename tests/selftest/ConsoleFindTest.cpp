// "--find" in the process of the test, against the stand-in in virtual time: what it prints when the
// marketplace keeps the cards list out. The entry turns the failure that escapes it into exit code 3
// (the process tests show that road).
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "marketplace/MarketplaceFixture.h"
#include "selftest/SelfTest.h"
#include "storage/HmStore.h"

namespace hm::test {
namespace {

constexpr const char* kList = "/content/v2/get/cards/list";

// A full page of the cards list: a hundred cards from `first` on, with a cursor that points further.
std::string FullPage(int first) {
    std::string cards;
    for (int id = first; id < first + 100; ++id)
        cards += (cards.empty() ? "" : ",") + std::string(R"({"nmID":)") + std::to_string(id) +
                 R"(,"title":"Платье","sizes":[{"techSize":"M","skus":["2000000000015"]}]})";
    return R"({"cards":[)" + cards + R"(],"cursor":{"updatedAt":"2025-12-01T08:30:00Z","nmID":)" +
           std::to_string(first + 99) + "}}";
}

class ConsoleFindTest : public MarketplaceTest {};

// Two pages read, the third kept out: the check fails with when to try again, and lists nothing, where
// it used to print the 200 cards of the first two pages as the cabinet's all.
TEST_F(ConsoleFindTest, AThrottledPageFailsTheCheckInsteadOfListingTheCardsBeforeIt) {
    HmCabinet cabinet;
    cabinet.Name = "Основной";
    cabinet.Token = "token-main";
    cabinet.Id = HmStore::IdFor(cabinet.Token);
    HmStore::Save({cabinet});
    standIn.Enqueue("POST", kList, StandInAnswer::Json(FullPage(1)));
    standIn.Enqueue("POST", kList, StandInAnswer::Json(FullPage(101)));
    for (int i = 0; i < 6; ++i)
        standIn.Enqueue("POST", kList, StandInAnswer::Status(429).Header("Retry-After", "120"));

    testing::internal::CaptureStdout();
    std::optional<std::string> failure;
    try {
        SelfTest::RunFind(std::nullopt).get();
    } catch (const WbError& e) {
        failure = e.what();
    }
    const std::string printed = testing::internal::GetCapturedStdout();

    EXPECT_EQ(failure, ThrottledText(2));
    EXPECT_NE(printed.find("Кабинет: Основной"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("Карточек:"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("ИТОГО"), std::string::npos) << printed;
    EXPECT_EQ(standIn.Requests("POST", kList).size(), 8u);
}

}  // namespace
}  // namespace hm::test
