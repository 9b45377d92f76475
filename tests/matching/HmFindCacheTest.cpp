/*
 * Tests HmFindCache, which saves a cabinet's GtinRows to find_cache.json in that cabinet's data
 * directory and loads them back. The fixture points HmStore at a temporary directory and runs a
 * virtual clock, so the SavedAt stamp can be predicted and repeated saves give the same bytes.
 * WriteRow hand-writes the stored form so Load's rules for restoring the tick and the choice can
 * be driven directly. The tests pin Save's exact output, its replace-in-place behaviour and its
 * silence on failure, and check that unreadable files load as no rows.
 */
#include "matching/HmFindCache.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/Clock.h"
#include "storage/HmStore.h"
#include "support/TempDir.h"
#include "support/VirtualClock.h"

namespace hm {
namespace {

namespace fs = std::filesystem;

const std::string G1 = "04600000000011";
const std::string G2 = "04600000000028";

class HmFindCacheTest : public ::testing::Test {
protected:
    // DirOverride is set before any path is computed, because PathFor and DataDirFor go through
    // HmStore; the cabinet id is derived from the token.
    HmFindCacheTest() {
        HmStore::DirOverride = dir.path();
        cabinet.Name = "Тест";
        cabinet.Token = "t";
        cabinet.Id = HmStore::IdFor(cabinet.Token);
    }
    // Resets the override so no later test writes into this fixture's deleted directory.
    ~HmFindCacheTest() override { HmStore::DirOverride.reset(); }

    // Creates the data folder first, since Load tests write the file before any Save has made it.
    void WriteCache(const std::string& text) {
        fs::create_directories(HmFindCache::PathFor(cabinet).parent_path());
        test::WriteFile(HmFindCache::PathFor(cabinet), text);
    }

    // One stored row around the given options, tick and choice, in the file's own form.
    void WriteRow(const std::string& options, bool check, bool byUser, bool inCard,
                  const std::string& selected) {
        // The options and SelectedGtin arguments are pasted in as raw JSON, so callers pass a
        // quoted string, "" or null for the choice.
        WriteCache(
            std::string(R"({"SavedAt":"01.02.2026 10:00","Rows":[{"Barcode":"2000000000011","Name":"n",)") +
            R"("Size":"s","NmId":"1","Confirmations":5,"Valid":true,"Details":"d","Check":)" +
            (check ? "true" : "false") + R"(,"CheckedByUser":)" + (byUser ? "true" : "false") +
            R"(,"GtinInCard":)" + (inCard ? "true" : "false") + R"(,"SelectedGtin":)" + selected +
            R"(,"Options":)" + options + "}]}");
    }

    test::TempDir dir;
    HmCabinet cabinet;
    // Save stamps SavedAt from this clock, which is why the tests can format clock->Now() and
    // expect an exact match.
    ScopedVirtualClock clock;
};

// A row with two options, the less confirmed second one chosen, and ticked; byUser decides whether
// that tick survives a reload. The quotes in the name exercise escaping.
GtinRowPtr RowR(bool byUser) {
    auto r = std::make_shared<GtinRow>();
    r->Barcode = "2000000000011";
    r->Name = "Кроссовки \"Бег\"";
    r->Size = "42";
    r->NmId = "123456";
    r->Confirmations = 5;
    r->Valid = true;
    r->Details = "лента: 5\r\nархив: 2";
    r->Options = {MakeOption(G1, 5, "лента"), MakeOption(G2, 2, "архив")};
    r->SetSelectedOption(r->Options[1]);
    r->CheckedByUser = byUser;
    r->SetCheck(true);
    return r;
}

// Loading without a file must not create the data folder either.
TEST_F(HmFindCacheTest, NoFileGivesNothingAndCreatesNothing) {
    const HmFindCache::Loaded loaded = HmFindCache::Load(cabinet);
    EXPECT_TRUE(loaded.Rows.empty());
    EXPECT_EQ(loaded.SavedAt, "");
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

// Every broken form, including wrong field types such as a string count or a fractional Confirm,
// gives no rows at all rather than a partial list.
TEST_F(HmFindCacheTest, UnreadableContentGivesNoRows) {
    for (const char* text :
         {"{not json", "", "null", "[]", R"({"SavedAt":"x","Rows":[{"Confirmations":"5"}]})",
          R"({"SavedAt":"x","Rows":[{"Options":[{"Confirm":1.5}]}]})"}) {
        WriteCache(text);
        EXPECT_TRUE(HmFindCache::Load(cabinet).Rows.empty()) << text;
    }
}

// Read as UTF-8 text: a byte of another encoding is one U+FFFD, and the saved result still shows.
TEST_F(HmFindCacheTest, ABadByteCostsOneCharacterNotTheRows) {
    WriteRow(R"([{"Gtin":"04600000000011","Confirm":5,"Sources":"a"}])", true, false, false, "null");
    std::string text = test::ReadFile(HmFindCache::PathFor(cabinet));
    const std::string name = R"("Name":"n")";
    // Swaps a single invalid byte into the stored name, and the next line adds three leading bytes
    // before the JSON; Load must still yield the row.
    text.replace(text.find(name), name.size(), "\"Name\":\"n\xE4\"");
    WriteCache("\xEF\xBB\xBF" + text);
    const HmFindCache::Loaded loaded = HmFindCache::Load(cabinet);
    ASSERT_EQ(loaded.Rows.size(), 1u);
    EXPECT_EQ(loaded.Rows[0]->Name, "n\uFFFD");
    EXPECT_EQ(loaded.Rows[0]->Barcode, "2000000000011");
}

// Everything the user set comes back. The chosen option is re-linked to one of the loaded Options
// objects, not a separate copy, while Selected and the shared GTINs are not stored.
TEST_F(HmFindCacheTest, RoundTripKeepsEverythingTheUserChose) {
    const GtinRowList rows{RowR(true)};
    HmFindCache::Save(cabinet, rows);
    const HmFindCache::Loaded loaded = HmFindCache::Load(cabinet);

    EXPECT_EQ(loaded.SavedAt, Clock::FormatLocal(clock->Now(), "dd.MM.yyyy HH:mm"));
    ASSERT_EQ(loaded.Rows.size(), 1u);
    const GtinRow& r = *loaded.Rows[0];
    EXPECT_EQ(r.Barcode, "2000000000011");
    EXPECT_EQ(r.Name, "Кроссовки \"Бег\"");
    EXPECT_EQ(r.Size, "42");
    EXPECT_EQ(r.NmId, "123456");
    EXPECT_EQ(r.Confirmations, 5);
    EXPECT_TRUE(r.Valid);
    EXPECT_EQ(r.Details, "лента: 5\r\nархив: 2");
    EXPECT_FALSE(r.GtinInCard);
    EXPECT_TRUE(r.CheckedByUser);
    EXPECT_TRUE(r.Check());
    ASSERT_EQ(r.Options.size(), 2u);
    EXPECT_EQ(r.Options[1]->Gtin, G2);
    EXPECT_EQ(r.Options[1]->Confirm, 2);
    EXPECT_EQ(r.Options[1]->Sources, "архив");
    EXPECT_EQ(r.SelectedOption(), r.Options[1]) << "the chosen option is one of the row's own";
    EXPECT_TRUE(r.SharedGtins().empty());
    EXPECT_FALSE(r.Selected());
}

TEST_F(HmFindCacheTest, WritesTheFileInItsOwnForm) {
    auto r = std::make_shared<GtinRow>();
    r->Barcode = "2000000000011";
    r->Name = "Шуба";
    r->NmId = "7";
    r->Options = {MakeOption(G1, 3, "лента")};  // none chosen: "SelectedGtin" is empty text, not null
    r->SetSharedGtins({G1});
    r->SetSelected(true);
    r->SetLinkKey(G1);
    HmFindCache::Save(cabinet, GtinRowList{r});

    EXPECT_EQ(
        test::ReadFile(HmFindCache::PathFor(cabinet)),
        R"({"SavedAt":")" + Clock::FormatLocal(clock->Now(), "dd.MM.yyyy HH:mm") +
            R"(","Rows":[{"Barcode":"2000000000011","Name":"\u0428\u0443\u0431\u0430","Size":"","NmId":"7",)"
            R"("Confirmations":0,"Valid":false,"Details":"","Check":false,"CheckedByUser":false,)"
            R"("GtinInCard":false,"SelectedGtin":"","Options":[{"Gtin":"04600000000011","Confirm":3,)"
            R"("Sources":"\u043B\u0435\u043D\u0442\u0430"}]}]})");
    EXPECT_EQ(HmFindCache::PathFor(cabinet), HmStore::DataDirFor(cabinet) / "find_cache.json");
}

// With several options and no user confirmation, the stored tick is dropped on load, but the
// choice of the second option is kept.
TEST_F(HmFindCacheTest, SeveralOptionsStayTickedOnlyWhenTheUserConfirmed) {
    HmFindCache::Save(cabinet, GtinRowList{RowR(false)});
    const HmFindCache::Loaded loaded = HmFindCache::Load(cabinet);
    ASSERT_EQ(loaded.Rows.size(), 1u);
    EXPECT_FALSE(loaded.Rows[0]->Check());
    EXPECT_FALSE(loaded.Rows[0]->CheckedByUser);
    EXPECT_EQ(loaded.Rows[0]->SelectedOption()->Gtin, G2) << "the choice itself survives";
}

struct RestoreCase {
    const char* what;
    const char* options;
    bool check, byUser, inCard;
    const char* selected;
    bool expectTicked;
    const char* expectChoice;  // nullptr: no chosen option
};

class HmFindCacheRestore : public HmFindCacheTest, public ::testing::WithParamInterface<RestoreCase> {};

// Load must restore exactly one row stamped with the hand-written SavedAt; the case decides
// whether the tick held and which option is chosen.
TEST_P(HmFindCacheRestore, TickAndChoiceFollowTheRules) {
    const RestoreCase& c = GetParam();
    WriteRow(c.options, c.check, c.byUser, c.inCard, c.selected);
    const HmFindCache::Loaded loaded = HmFindCache::Load(cabinet);
    ASSERT_EQ(loaded.Rows.size(), 1u) << c.what;
    EXPECT_EQ(loaded.SavedAt, "01.02.2026 10:00");
    const GtinRow& r = *loaded.Rows[0];
    EXPECT_EQ(r.Check(), c.expectTicked) << c.what;
    if (c.expectChoice) {
        ASSERT_TRUE(r.SelectedOption()) << c.what;
        EXPECT_EQ(r.SelectedOption()->Gtin, c.expectChoice) << c.what;
    } else {
        EXPECT_FALSE(r.SelectedOption()) << c.what;
    }
}

constexpr const char* kOne = R"([{"Gtin":"04600000000011","Confirm":5,"Sources":"a"}])";
constexpr const char* kTwo =
    R"([{"Gtin":"04600000000011","Confirm":5,"Sources":"a"},{"Gtin":"04600000000028","Confirm":3,"Sources":"b"}])";
// An option without a GTIN in second place: a stored null names no GTIN, so it cannot pick that one.
constexpr const char* kBlankSecond =
    R"([{"Gtin":"04600000000011","Confirm":5,"Sources":"a"},{"Gtin":"","Confirm":3,"Sources":"b"}])";

// GtinInCard clears the tick but keeps the choice. An unknown, empty or null choice falls back to
// the first option. With two options the tick holds only when CheckedByUser is set, whichever
// option is chosen.
INSTANTIATE_TEST_SUITE_P(Rules, HmFindCacheRestore,
                         ::testing::Values(RestoreCase{"one option, ticked", kOne, true, false, false,
                                                       R"("04600000000011")", true, "04600000000011"},
                                           RestoreCase{"no options, stored ticked", "[]", true, true, false,
                                                       R"("")", false, nullptr},
                                           RestoreCase{"options null", "null", true, true, false, "null",
                                                       false, nullptr},
                                           RestoreCase{"GTIN in card, stored ticked", kOne, true, true, true,
                                                       R"("04600000000011")", false, "04600000000011"},
                                           RestoreCase{"unknown choice takes the first", kOne, true, false,
                                                       false, R"("04699999999999")", true, "04600000000011"},
                                           RestoreCase{"empty choice takes the first", kTwo, false, false,
                                                       false, R"("")", false, "04600000000011"},
                                           RestoreCase{"null choice takes the first", kTwo, true, true, false,
                                                       "null", true, "04600000000011"},
                                           RestoreCase{"second confirmed", kTwo, true, true, false,
                                                       R"("04600000000028")", true, "04600000000028"},
                                           RestoreCase{"second unconfirmed", kTwo, true, false, false,
                                                       R"("04600000000028")", false, "04600000000028"},
                                           RestoreCase{"null choice never picks a blank GTIN", kBlankSecond,
                                                       true, true, false, "null", true, "04600000000011"}));

// Save with no rows still writes a file, with an empty Rows array and a fresh stamp.
TEST_F(HmFindCacheTest, EmptySequenceWritesEmptyRows) {
    HmFindCache::Save(cabinet, {});
    EXPECT_NE(test::ReadFile(HmFindCache::PathFor(cabinet)).find(R"("Rows":[])"), std::string::npos);
    const HmFindCache::Loaded loaded = HmFindCache::Load(cabinet);
    EXPECT_TRUE(loaded.Rows.empty());
    EXPECT_EQ(loaded.SavedAt, Clock::FormatLocal(clock->Now(), "dd.MM.yyyy HH:mm"));
}

// With the virtual clock unchanged, identical rows give identical bytes, and after three saves the
// data folder holds only find_cache.json.
TEST_F(HmFindCacheTest, RepeatedSavesReplaceTheFileAndLeaveNothingBehind) {
    const GtinRowList rows{RowR(true)};
    HmFindCache::Save(cabinet, rows);
    const std::string first = test::ReadFile(HmFindCache::PathFor(cabinet));
    HmFindCache::Save(cabinet, rows);
    EXPECT_EQ(test::ReadFile(HmFindCache::PathFor(cabinet)), first) << "same rows, same minute, same bytes";
    HmFindCache::Save(cabinet, {});
    EXPECT_TRUE(HmFindCache::Load(cabinet).Rows.empty());
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(HmStore::DataDirFor(cabinet)))
        files.push_back(e.path().filename());
    EXPECT_EQ(files, std::vector<fs::path>{"find_cache.json"});
}

// Save reports nothing and throws nothing when it cannot write, and the obstacle is left as it
// was.
TEST_F(HmFindCacheTest, FailedSavesAreSwallowed) {
    // The file's place is taken by a folder: the write cannot replace it.
    fs::create_directories(HmFindCache::PathFor(cabinet));
    HmFindCache::Save(cabinet, GtinRowList{RowR(true)});
    EXPECT_TRUE(fs::is_directory(HmFindCache::PathFor(cabinet)));
    EXPECT_TRUE(HmFindCache::Load(cabinet).Rows.empty());

    // A file stands where the data folder should be created.
    HmCabinet other = cabinet;
    other.Id = "blocked";
    fs::create_directories(dir.path() / "data");
    test::WriteFile(dir.path() / "data" / "blocked", "x");
    HmFindCache::Save(other, GtinRowList{RowR(true)});
    EXPECT_EQ(test::ReadFile(dir.path() / "data" / "blocked"), "x");
}

}  // namespace
}  // namespace hm
