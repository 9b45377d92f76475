#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "common/Clock.h"
#include "storage/ExciseStore.h"
#include "storage/HmStore.h"
#include "support/StdRegex.h"
#include "support/TempDir.h"
#include "support/VirtualClock.h"

using namespace hm;
using namespace std::chrono;
namespace fs = std::filesystem;

namespace {

class ExciseStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        HmStore::DirOverride = dir.path();
        cabinet.Token = "token";
        cabinet.Id = HmStore::IdFor(cabinet.Token);
    }
    void TearDown() override { HmStore::DirOverride.reset(); }

    void Save(const std::vector<ExciseRow>& rows) {
        ExciseStore::Save(cabinet, 2024y / January / 2, 2026y / January / 2, rows);
    }
    void WriteCache(const std::string& text) {
        fs::create_directories(HmStore::DataDirFor(cabinet));
        test::WriteFile(ExciseStore::PathFor(cabinet), text);
    }

    test::TempDir dir;
    ScopedVirtualClock clock;
    HmCabinet cabinet;
};

}  // namespace

TEST_F(ExciseStoreTest, NoFileIsNoCache) {
    const auto cached = ExciseStore::Load(cabinet);
    EXPECT_FALSE(cached.rows);
    EXPECT_EQ(cached.savedAt, "");
    EXPECT_EQ(ExciseStore::SavedAt(cabinet), "");
    EXPECT_EQ(ExciseStore::PathFor(cabinet), dir.path() / "data" / cabinet.Id / "gtin_excise.json");
}

TEST_F(ExciseStoreTest, RowsSurviveInOrderAndTheFileHasTheStoredForm) {
    clock->Advance(nanoseconds(123'456'789));
    const std::vector<ExciseRow> rows = {
        {.Barcode = "4607001234562", .ExciseShort = "0104607001234562215abc", .Srid = "", .NmId = 0},
        {.Barcode = "2000000000015", .ExciseShort = "кириллица", .Srid = "srid-1", .NmId = 9'000'000'000},
    };
    Save(rows);
    const std::string text = test::ReadFile(ExciseStore::PathFor(cabinet));
    EXPECT_EQ(
        text.rfind(
            R"({"SavedAt":"2026-01-01T00:00:00.1234567Z","DateFrom":"2024-01-02","DateTo":"2026-01-02",)"
            R"("Rows":[{"Barcode":"4607001234562","ExciseShort":"0104607001234562215abc","NmId":0,"Srid":""},)",
            0),
        0u)
        << text;

    const auto cached = ExciseStore::Load(cabinet);
    ASSERT_TRUE(cached.rows);
    ASSERT_EQ(cached.rows->size(), 2u);
    EXPECT_EQ(cached.savedAt, "2026-01-01T00:00:00.1234567Z");
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ((*cached.rows)[i].Barcode, rows[i].Barcode);
        EXPECT_EQ((*cached.rows)[i].ExciseShort, rows[i].ExciseShort);
        EXPECT_EQ((*cached.rows)[i].Srid, rows[i].Srid);
        EXPECT_EQ((*cached.rows)[i].NmId, rows[i].NmId);
    }
    EXPECT_EQ(ExciseStore::SavedAt(cabinet), Clock::FormatLocal(Clock::Now(), "dd.MM.yyyy HH:mm"));
}

TEST_F(ExciseStoreTest, ValidForExactlyTwelveHours) {
    Save({});
    clock->Advance(hours(12));
    const auto atLimit = ExciseStore::Load(cabinet);
    ASSERT_TRUE(atLimit.rows);  // an empty report is a valid cache too
    EXPECT_TRUE(atLimit.rows->empty());

    clock->Advance(nanoseconds(100));  // one tick more
    const auto stale = ExciseStore::Load(cabinet);
    EXPECT_FALSE(stale.rows);
    EXPECT_EQ(stale.savedAt, "2026-01-01T00:00:00.0000000Z");
    EXPECT_NE(ExciseStore::SavedAt(cabinet), "");
}

TEST_F(ExciseStoreTest, StoredTimesAreReadWithTheirZone) {
    // The virtual clock stands at 2026-01-01 00:00:00Z.
    struct Case {
        std::string savedAt;
        bool parses;
        bool valid;
    };
    const std::vector<Case> cases = {
        {"2025-12-31T12:00:00.0000000Z", true, true},
        {"2025-12-31T11:59:59.9999999Z", true, false},
        {"2025-12-31T15:00:00.0000000+03:00", true, true},  // 12:00Z
        {"2025-12-31T14:59:59+03:00", true, false},
        {"2025-12-31T07:00:00-05:00", true, true},
        {"2026-01-01T00:00:00.0000000Z", true, true},   // saved this very tick
        {"2026-01-01T00:00:00.0000001Z", true, false},  // saved a tick from now: the clock ran ahead
        {"2026-06-01T00:00:00Z", true, false},
        {"2026-01-01T03:00:00+03:00", true, true},  // now, written with an offset
        {"2026-01-01T03:00:01+03:00", true, false},
        {"", false, false},
        {"not a date", false, false},
        {"2025-02-30T00:00:00Z", false, false},
        {"2025-12-31T25:00:00Z", false, false},
        {"2025-12-31T12:00:00Zjunk", false, false},
    };
    for (const Case& c : cases) {
        WriteCache(R"({"SavedAt":")" + c.savedAt + R"(","DateFrom":"","DateTo":"","Rows":[]})");
        const auto cached = ExciseStore::Load(cabinet);
        EXPECT_EQ(cached.rows.has_value(), c.valid) << c.savedAt;
        EXPECT_EQ(cached.savedAt, c.savedAt);
        EXPECT_EQ(!ExciseStore::SavedAt(cabinet).empty(), c.parses) << c.savedAt;
    }
}

// A report saved while the computer's clock ran ahead carries that time. Once the clock is right again
// the cache is no proof of a recent fetch, however long the clock takes to catch up: Find fetches the
// report again. Its time is still shown as stored.
TEST_F(ExciseStoreTest, ACacheSavedWhileTheClockRanAheadIsStale) {
    const TimePoint right = clock->Now();
    clock->Advance(days(400));
    Save({{.Barcode = "4607001234562", .ExciseShort = "kiz", .Srid = "s", .NmId = 1}});
    const std::string shown = Clock::FormatLocal(clock->Now(), "dd.MM.yyyy HH:mm");
    ASSERT_TRUE(ExciseStore::Load(cabinet).rows);

    clock->Advance(right - clock->Now());
    const auto cached = ExciseStore::Load(cabinet);
    EXPECT_FALSE(cached.rows);
    EXPECT_EQ(cached.savedAt, "2027-02-05T00:00:00.0000000Z");
    EXPECT_EQ(ExciseStore::SavedAt(cabinet), shown);

    // Still stale a tick before the saved time; from that time on the twelve hours run as always.
    clock->Advance(days(400) - nanoseconds(100));
    EXPECT_FALSE(ExciseStore::Load(cabinet).rows);
    clock->Advance(nanoseconds(100));
    EXPECT_TRUE(ExciseStore::Load(cabinet).rows);
}

// An edited file may name any four-digit year, far beyond the clock's own range (1678 to 2262).
TEST_F(ExciseStoreTest, YearsOutsideTheClocksRangeKeepTheirMeaning) {
    const struct {
        const char* savedAt;
        std::string shown;
    } future[] = {
        {"3000-01-01T00:00:00.0000000Z",
         Clock::FormatLocal(sys_seconds{sys_days{3000y / 1 / 1}}, "dd.MM.yyyy HH:mm")},
        {"2300-06-01T00:00:00+14:00",
         Clock::FormatLocal(sys_seconds{sys_days{2300y / 5 / 31} + 10h}, "dd.MM.yyyy HH:mm")},
        // Without a zone the time is shown as stored, whatever the machine's zone.
        {"9999-12-31T23:59:59", "31.12.9999 23:59"},
        {"2300-06-01T12:30:00.5", "01.06.2300 12:30"},
    };
    for (const auto& f : future) {
        WriteCache(std::string(R"({"SavedAt":")") + f.savedAt + R"(","Rows":[]})");
        // Read as the far times they are: later than now, so no valid cache, and shown as stored.
        const auto cached = ExciseStore::Load(cabinet);
        EXPECT_FALSE(cached.rows) << f.savedAt;
        EXPECT_EQ(cached.savedAt, f.savedAt);
        EXPECT_EQ(ExciseStore::SavedAt(cabinet), f.shown) << f.savedAt;
    }
    for (const char* past : {"1600-01-01T00:00:00Z", "0001-01-01T00:00:00"}) {
        WriteCache(std::string(R"({"SavedAt":")") + past + R"(","Rows":[]})");
        const auto cached = ExciseStore::Load(cabinet);
        EXPECT_FALSE(cached.rows) << past;
        EXPECT_EQ(cached.savedAt, past);
    }
}

TEST_F(ExciseStoreTest, ALocalTimeWithoutZoneIsTheMachinesTime) {
    const std::string local = Clock::FormatLocal(Clock::Now() - hours(1), "yyyy-MM-ddTHH:mm:ss");
    WriteCache(R"({"SavedAt":")" + local + R"(","Rows":[]})");
    EXPECT_TRUE(ExciseStore::Load(cabinet).rows);
    EXPECT_EQ(ExciseStore::SavedAt(cabinet), Clock::FormatLocal(Clock::Now() - hours(1), "dd.MM.yyyy HH:mm"));
}

// Read as UTF-8 text: a byte of another encoding is one U+FFFD and the cache is still the cache.
TEST_F(ExciseStoreTest, ABadByteCostsOneCharacterNotTheCache) {
    WriteCache(
        "\xEF\xBB\xBF{\"SavedAt\":\"2026-01-01T00:00:00Z\",\"Rows\":[{\"Barcode\":\"46\","
        "\"ExciseShort\":\"a\xE0\",\"NmId\":1,\"Srid\":\"s\"}]}");
    const auto cached = ExciseStore::Load(cabinet);
    ASSERT_TRUE(cached.rows);
    ASSERT_EQ(cached.rows->size(), 1u);
    EXPECT_EQ((*cached.rows)[0].ExciseShort, "a\uFFFD");
    EXPECT_EQ((*cached.rows)[0].Srid, "s");
    EXPECT_NE(ExciseStore::SavedAt(cabinet), "");
}

TEST_F(ExciseStoreTest, DamagedFilesAreNoCache) {
    struct Case {
        const char* text;
        const char* savedAt;
    };
    const std::vector<Case> cases = {
        {"{not json", ""},
        {"null", ""},
        {R"({"SavedAt":"2026-01-01T00:00:00Z","Rows":[{"NmId":"123"}]})", ""},
        {R"({"SavedAt":"2026-01-01T00:00:00Z","Rows":null})", "2026-01-01T00:00:00Z"},
    };
    for (const Case& c : cases) {
        WriteCache(c.text);
        const auto cached = ExciseStore::Load(cabinet);
        EXPECT_FALSE(cached.rows) << c.text;
        EXPECT_EQ(cached.savedAt, c.savedAt) << c.text;
    }
}

TEST_F(ExciseStoreTest, AFailedSaveIsSwallowed) {
    // A folder in the file's place cannot be replaced.
    fs::create_directories(ExciseStore::PathFor(cabinet) / "inside");
    EXPECT_NO_THROW(Save({}));
    EXPECT_TRUE(fs::is_directory(ExciseStore::PathFor(cabinet) / "inside"));
    EXPECT_FALSE(ExciseStore::Load(cabinet).rows);
    EXPECT_EQ(ExciseStore::SavedAt(cabinet), "");
}
