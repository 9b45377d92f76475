#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/Clock.h"
#include "common/Error.h"
#include "common/FileIo.h"
#include "common/LineSink.h"
#include "platform/Platform.h"
#include "platform/TokenForm.h"
#include "storage/HmStore.h"
#include "support/Process.h"
#include "support/System.h"
#include "support/TempDir.h"
#include "support/VirtualClock.h"

using namespace hm;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

class HmStoreTest : public ::testing::Test {
protected:
    void SetUp() override { HmStore::DirOverride = dir.path(); }
    void TearDown() override { HmStore::DirOverride.reset(); }

    void WriteCabinets(const std::string& text) { test::WriteFile(HmStore::CabinetsPath(), text); }
    std::string CabinetsText() const { return test::ReadFile(HmStore::CabinetsPath()); }

    // The mark this system's protection puts before a token, learned from a sample.
    static std::string Mark() {
        const std::string sample = Platform::ProtectToken("sample", HmStore::KeyDir());
        return sample.substr(0, sample.find(':') + 1);
    }
    // Whether protection keeps its key in a file of the key folder (Linux's form; the Windows service keeps
    // the account's keys itself).
    static bool KeyFile() { return Mark() == TokenForm::kAesMark; }

    static HmCabinet Cabinet(std::string name, std::string token) {
        HmCabinet c;
        c.Name = std::move(name);
        c.Token = std::move(token);
        c.Id = HmStore::IdFor(c.Token);
        return c;
    }

    static fs::path DataFolder(const std::string& id) { return HmStore::Dir() / "data" / id; }

    test::TempDir dir;
};

std::vector<std::string> Names(const std::vector<HmCabinet>& list) {
    std::vector<std::string> out;
    for (const HmCabinet& c : list)
        out.push_back(c.Name);
    return out;
}

}  // namespace

TEST(HmStoreId, IsTheMd5PrefixOfTheExactToken) {
    EXPECT_EQ(HmStore::IdFor("abc"), "900150983cd2");
    EXPECT_EQ(HmStore::IdFor("Токен-1"), "e88f7cb7cf64");
    EXPECT_NE(HmStore::IdFor(" abc"), HmStore::IdFor("abc"));  // never trimmed
}

TEST(HmStoreId, PlainFolderNames) {
    for (const char* ok : {"900150983cd2", "my-cabinet", "a.b"})
        EXPECT_TRUE(HmStore::IsPlainFolderName(ok)) << ok;
    // A plain name where a name may end with a dot; not on Windows, which drops the dot.
    EXPECT_EQ(HmStore::IsPlainFolderName("..."), !Platform::IsReservedFileName("..."));
    for (const std::string& bad :
         std::vector<std::string>{"", ".", "..", "a/b", "a\\b", "C:", std::string("a\0b", 3)})
        EXPECT_FALSE(HmStore::IsPlainFolderName(bad)) << bad;
}

// Where the system keeps names for itself (Windows: devices, a trailing dot or space), a stored id of
// that kind is no folder name, and the cabinet gets its computed id like any other unusable one.
TEST_F(HmStoreTest, AnIdTheSystemReservesFallsBackToTheComputedOne) {
    const bool reserving = Platform::IsReservedFileName("CON");
    WriteCabinets(R"([{"name":"a","token":"t1","id":"CON"},{"name":"b","token":"t2","id":"nul.txt"},)"
                  R"({"name":"c","token":"t3","id":"shop."},{"name":"d","token":"t4","id":"shop"}])");
    const auto list = HmStore::Load();
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0].Id, reserving ? HmStore::IdFor("t1") : "CON");
    EXPECT_EQ(list[1].Id, reserving ? HmStore::IdFor("t2") : "nul.txt");
    EXPECT_EQ(list[2].Id, reserving ? HmStore::IdFor("t3") : "shop.");
    EXPECT_EQ(list[3].Id, "shop");
}

TEST_F(HmStoreTest, PathsFollowTheOverride) {
    const HmCabinet c = Cabinet("", "abc");
    EXPECT_EQ(HmStore::Dir(), dir.path());
    EXPECT_EQ(HmStore::DataDirFor(c), dir.path() / "data" / "900150983cd2");
    EXPECT_EQ(HmStore::DbPathFor(c), dir.path() / "data" / "900150983cd2" / "fbs_kiz.db");
    EXPECT_EQ(HmStore::KeyDir(), dir.path());
    EXPECT_EQ(c.ToString(), "900150983cd2");  // an empty name shows the id
}

// A cabinet's file as its caches read it: its bytes, else nothing, whatever stands in the way.
TEST_F(HmStoreTest, ADataFileIsItsBytesOrNothing) {
    const HmCabinet c = Cabinet("", "abc");
    EXPECT_EQ(HmStore::ReadDataFile(c, "cache.json"), std::nullopt);
    EXPECT_TRUE(fs::is_empty(dir.path()));

    fs::create_directories(HmStore::DataDirFor(c) / "folder.json");
    EXPECT_EQ(HmStore::ReadDataFile(c, "folder.json"), std::nullopt);

    FileIo::WriteFileAtomic(HmStore::DataDirFor(c) / "cache.json", std::string("{\"a\":\0}", 7));
    EXPECT_EQ(HmStore::ReadDataFile(c, "cache.json"), std::string("{\"a\":\0}", 7));
}

TEST_F(HmStoreTest, NoFileGivesAnEmptyListAndCreatesNothing) {
    EXPECT_TRUE(HmStore::Load().empty());
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST_F(HmStoreTest, LoadReadsElementsAndStopsAtTheFirstFault) {
    const std::string idA = HmStore::IdFor("tA");
    struct Case {
        const char* file;
        std::vector<std::string> names;
    };
    const std::vector<Case> cases = {
        {"{}", {}},
        {"not json", {}},
        {R"([{"name":"a","token":"tA"},{"name":"b","token":"   "},{"name":"c","token":"tC"}])", {"a", "c"}},
        {R"([{"name":"a","token":"tA"},{"name":"b","token":"tB","inn":7},{"name":"c","token":"tC"}])", {"a"}},
        {R"([{"name":"a","token":"tA"},5,{"name":"c","token":"tC"}])", {"a"}},
        {R"([{"name":"a","token":"tA"},{"name":"b","token":"tB","id":[]}])", {"a"}},
        {R"([{"name":"a","token":"tA"},{"name":"b"}])", {"a"}},                    // no token: dropped
        {R"([{"name":"a","token":"tA"},{"name":"a","token":"tA"}])", {"a", "a"}},  // duplicates stay
        {"\xEF\xBB\xBF[{\"name\":null,\"token\":\"tA\",\"other\":{\"x\":1}}]", {""}},
        {R"([{"name":"a","token":"tA"},{"name":"b","token":"tB"})", {}},  // cut short: not JSON at all
    };
    for (const Case& c : cases) {
        WriteCabinets(c.file);
        EXPECT_EQ(Names(HmStore::Load()), c.names) << c.file;
    }
}

// The file is read as UTF-8 text: a name saved by an editor in another encoding costs its own letters
// (one U+FFFD each here), never the cabinets around it or their tokens.
TEST_F(HmStoreTest, ABadByteCostsOneCharacterNotTheFile) {
    // "Склад" in Windows-1251, then a lone continuation byte and a cut-short sequence.
    WriteCabinets(
        "\xEF\xBB\xBF[{\"name\":\"a\",\"token\":\"tA\"},{\"name\":\"\xD1\xEA\xEB\xE0\xE4 \x80\xE2\x82\","
        "\"token\":\"tB\"},{\"name\":\"c\",\"token\":\"tC\"}]");
    const auto list = HmStore::Load();
    const std::string r = "\uFFFD";
    EXPECT_EQ(Names(list), (std::vector<std::string>{"a", r + r + r + r + r + " " + r + r, "c"}));
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[1].Token, "tB");
    EXPECT_EQ(list[2].Token, "tC");
}

// A file that did not load whole holds cabinets the saved list lacks: the first save keeps it beside
// the new one under a dated name and says so in the log. Only once per content; a file that loaded whole,
// or one with nothing in it, is replaced as it stands.
TEST_F(HmStoreTest, TheFirstSaveAfterADamagedLoadKeepsTheDamagedFile) {
    ScopedVirtualClock clock;
    const std::string stamp = Clock::FormatLocal(clock->Now(), "yyyyMMdd-HHmmss");
    const std::string kept = "cabinets.json.damaged-" + stamp;
    std::vector<std::string> log;
    const LineSink sink = [&](std::string_view line) { log.emplace_back(line); };
    const auto keptFiles = [&] {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir.path())) {
            const std::string name = e.path().filename().string();
            if (name.starts_with("cabinets.json.damaged-")) names.push_back(name);
        }
        std::sort(names.begin(), names.end());
        return names;
    };
    const auto lineFor = [](const std::string& name, const char* how = "не целиком") {
        return "cabinets.json прочитан " + std::string(how) + ": перед записью прежний файл сохранён как " +
               name;
    };

    struct Case {
        const char* what;
        std::string file;
        bool keep;
        const char* how = "не целиком";
    };
    const std::vector<Case> cases = {
        {"loaded whole", R"([{"name":"a","token":"tA"},{"name":"b","token":"   "}])", false},
        // Loaded whole, but the save would write U+FFFD where the original byte stood.
        {"a bad byte only", "[{\"name\":\"\xC0\",\"token\":\"tA\"}]", true, "с заменой нечитаемых символов"},
        {"nothing in it", " \r\n", false},
        {"a fault in the second element", R"([{"name":"a","token":"tA"},{"name":"b","token":"tB","inn":7}])",
         true},
        {"not a list", R"({"name":"a","token":"tA"})", true},
        {"not JSON", R"([{"name":"a","token":"tA"},)", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const std::string& name : keptFiles())
            fs::remove(dir.path() / name);
        log.clear();
        WriteCabinets(c.file);
        HmStore::Save(HmStore::Load(), sink);
        if (c.keep) {
            EXPECT_EQ(keptFiles(), std::vector<std::string>{kept});
            EXPECT_EQ(test::ReadFile(dir.path() / kept), c.file);  // byte for byte
            EXPECT_EQ(log, std::vector<std::string>{lineFor(kept, c.how)});
        } else {
            EXPECT_TRUE(keptFiles().empty());
            EXPECT_TRUE(log.empty());
        }
        // The file now loads whole: the next save keeps nothing.
        HmStore::Save(HmStore::Load(), sink);
        EXPECT_EQ(keptFiles().size(), c.keep ? 1u : 0u);
        EXPECT_EQ(log.size(), c.keep ? 1u : 0u);
    }

    // Within the same second: the same damaged bytes once more are kept already, other ones get a name
    // of their own. Deleting a cabinet saves too.
    const std::string again = cases.back().file;
    WriteCabinets(again);
    HmStore::Delete(Cabinet("a", "tA"), sink);
    EXPECT_EQ(keptFiles(), std::vector<std::string>{kept});
    EXPECT_EQ(log.size(), 1u);
    const std::string other = R"([{"name":"a","token":"tA"},5])";
    WriteCabinets(other);
    HmStore::Delete(Cabinet("a", "tA"), sink);
    EXPECT_EQ(keptFiles(), (std::vector<std::string>{kept, kept + "-2"}));
    EXPECT_EQ(test::ReadFile(dir.path() / (kept + "-2")), other);
    EXPECT_EQ(log, (std::vector<std::string>{lineFor(kept), lineFor(kept + "-2")}));
    EXPECT_EQ(CabinetsText(), "[]");
}

TEST_F(HmStoreTest, UnsafeOrMissingIdsAreComputedFromTheToken) {
    const std::string computed = HmStore::IdFor("tA");
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"("id":"keep-me")", "keep-me"},  {"", computed},
        {R"("id":null)", computed},        {R"("id":"  ")", computed},
        {R"("id":"..")", computed},        {R"("id":".")", computed},
        {R"("id":"../../etc")", computed}, {R"("id":"a\\b")", computed},
        {R"("id":"C:x")", computed},
    };
    for (const auto& [member, id] : cases) {
        WriteCabinets(R"([{"name":"a","token":"tA","inn":"7701")" + (member.empty() ? "" : "," + member) +
                      "}]");
        const auto list = HmStore::Load();
        ASSERT_EQ(list.size(), 1u) << member;
        EXPECT_EQ(list[0].Id, id) << member;
        EXPECT_EQ(list[0].Inn, "7701");
        EXPECT_EQ(list[0].Token, "tA");
    }
}

TEST_F(HmStoreTest, SaveWritesEscapedNamesAndOnlyProtectedTokens) {
    HmCabinet a = Cabinet("Первый", "secret-token-A");
    a.Inn = "111";
    const HmCabinet b = Cabinet("Второй", "secret-token-B");
    HmStore::Save({a, b});

    const std::string text = CabinetsText();
    EXPECT_EQ(text.rfind(R"([{"name":"\u041F\u0435\u0440\u0432\u044B\u0439","token":")" + Mark(), 0), 0u)
        << text;
    EXPECT_NE(text.find(R"(","inn":"111","id":")" + a.Id + R"("},{"name":"\u0412)"), std::string::npos);
    EXPECT_EQ(text.find("secret-token"), std::string::npos);
    EXPECT_EQ(text.find(' '), std::string::npos);
    EXPECT_EQ(a.Token, "secret-token-A");  // the caller's records keep their plain tokens

    const auto list = HmStore::Load();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].Name, "Первый");
    EXPECT_EQ(list[0].Token, "secret-token-A");
    EXPECT_EQ(list[0].Inn, "111");
    EXPECT_EQ(list[0].Id, a.Id);
    EXPECT_EQ(list[1].Token, "secret-token-B");
    EXPECT_FALSE(list[0].TokenLocked());
}

TEST_F(HmStoreTest, AnOlderPlainTokenIsReadAndProtectedOnTheNextSave) {
    WriteCabinets(R"([{"name":"old","token":"plain-token","inn":"","id":"x1"}])");
    auto list = HmStore::Load();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].Token, "plain-token");
    HmStore::Save(list);
    EXPECT_EQ(CabinetsText().find("plain-token"), std::string::npos);
    list = HmStore::Load();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].Token, "plain-token");
    EXPECT_EQ(list[0].Id, "x1");
}

TEST_F(HmStoreTest, ATokenThisAccountCannotOpenIsKeptAsStored) {
    HmStore::Save({Cabinet("a", "token-A")});
    const std::string mark = Mark();
    if (KeyFile()) {
        // Another account's key: the stored value is intact but cannot be opened here.
        fs::remove(dir.path() / "token.key");
    } else {
        // The system keeps the account's keys: a value of its form that it did not make for this account.
        const std::string saved = CabinetsText();
        const std::size_t from = saved.find(mark) + mark.size();
        WriteCabinets(saved.substr(0, from) + "QUJD" + saved.substr(saved.find("\",\"inn\"")));
    }
    const std::string before = CabinetsText();

    auto list = HmStore::Load();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_TRUE(list[0].TokenLocked());
    EXPECT_EQ(list[0].Token, "");
    EXPECT_EQ(list[0].Id, HmStore::IdFor("token-A"));  // the stored id still names its folder

    list.push_back(Cabinet("b", "token-B"));
    HmStore::Save(list);
    const std::string after = CabinetsText();
    const std::string lockedValue =
        before.substr(before.find(mark), before.find("\",\"inn\"") - before.find(mark));
    EXPECT_NE(after.find(lockedValue), std::string::npos);  // written back unchanged, never plain or empty
    EXPECT_EQ(after.find("token-B"), std::string::npos);

    list = HmStore::Load();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_TRUE(list[0].TokenLocked());
    EXPECT_EQ(list[1].Token, "token-B");

    // A new token typed in replaces the locked one.
    list[0].Token = "token-A2";
    HmStore::Save(list);
    EXPECT_EQ(CabinetsText().find(lockedValue), std::string::npos);
    EXPECT_EQ(HmStore::Load()[0].Token, "token-A2");
}

TEST_F(HmStoreTest, ALockedTokenWithoutAUsableIdGetsAFolderOfItsOwn) {
    WriteCabinets(R"([{"name":"a","token":"hmp1:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA","id":".."},)"
                  R"({"name":"b","token":"hmp1:BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB"}])");
    const auto list = HmStore::Load();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_TRUE(list[0].TokenLocked() && list[1].TokenLocked());
    EXPECT_TRUE(HmStore::IsPlainFolderName(list[0].Id));
    EXPECT_NE(list[0].Id, list[1].Id);
    EXPECT_NE(list[0].Id, HmStore::IdFor(""));
}

// The cabinets a damaged file holds beyond what loads are named for the user, as far as they can be.
TEST_F(HmStoreTest, WhatADamagedFileLeavesOutIsNamed) {
    const std::string kept = ". Файл будет сохранён рядом при первом изменении списка.";
    const std::string good = R"({"name":"Рондиса","token":"tok-a"})";
    std::string many = "[" + good;
    for (int i = 1; i <= 7; ++i)
        many += R"(,{"name":"Склад )" + std::to_string(i) + R"(","token":)" + std::to_string(i) + "}";
    const struct {
        const char* what;
        std::string file;
        std::optional<std::string> gap;
    } cases[] = {
        {"whole", "[" + good + "]", std::nullopt},
        {"a blank token is no damage", "[" + good + R"(,{"name":"x","token":" "}])", std::nullopt},
        {"empty", "  \n", std::nullopt},
        {"one bad field ends the reading",
         "[" + good + R"(,{"name":"Склад","inn":7},{"token":"t"},{"name":"  Опт ","token":"t"},5])",
         "cabinets.json прочитан не целиком, не показаны кабинеты: «Склад», без названия, «Опт», без "
         "названия" +
             kept},
        {"a long name is cut", R"([{"name":")" + std::string(100, 'n') + R"(","id":1}])",
         "cabinets.json прочитан не целиком, не показаны кабинеты: «" + std::string(60, 'n') + "…»" + kept},
        {"more than a few", many + "]",
         "cabinets.json прочитан не целиком, не показаны кабинеты: «Склад 1», «Склад 2», «Склад 3», «Склад "
         "4», "
         "«Склад 5» и ещё 2" +
             kept},
        {"no list at all", "[" + good + ",{", "cabinets.json повреждён, кабинеты из него не показаны" + kept},
    };
    for (const auto& c : cases) {
        test::WriteFile(HmStore::CabinetsPath(), c.file);
        EXPECT_EQ(HmStore::LoadGap(), c.gap) << c.what;
    }
    fs::remove(HmStore::CabinetsPath());
    EXPECT_EQ(HmStore::LoadGap(), std::nullopt);
}

TEST_F(HmStoreTest, AFailedSaveLeavesThePreviousFileIntact) {
    HmStore::Save({Cabinet("a", "token-A")});
    const bool keyFile = KeyFile();
    if (keyFile) {
        // Protection breaks down (a damaged key): nothing may be written, least of all a plain token.
        const std::string before = CabinetsText();
        test::WriteFile(dir.path() / "token.key", "short");
        EXPECT_ANY_THROW(HmStore::Save({Cabinet("b", "token-B")}));
        EXPECT_EQ(CabinetsText(), before);
        fs::remove(dir.path() / "token.key");
    }

    // The rename itself fails: a folder stands where the file should go.
    fs::remove(HmStore::CabinetsPath());
    fs::create_directories(HmStore::CabinetsPath() / "inside");
    EXPECT_ANY_THROW(HmStore::Save({Cabinet("b", "token-B")}));
    std::vector<fs::path> left;
    for (const auto& e : fs::directory_iterator(dir.path()))
        if (e.path() != HmStore::LockPath()) left.push_back(e.path().filename());
    // The folder (and the key where there is a key file): no temporary file stays behind.
    EXPECT_EQ(left.size(), keyFile ? 2u : 1u);
}

// The failure of a cabinet command is read by the user: the program's own words, the real file (never
// its temporary twin) and the cause, one the program knows.
TEST_F(HmStoreTest, AFailedSaveNamesTheFileAndTheCauseInRussian) {
    const fs::path blocker = dir.path() / "blocker";
    const struct {
        const char* what;
        fs::path folder;  // the data folder
        std::function<void()> spoil;
        std::string start;  // the message begins so; the cause follows
    } cases[] = {
        {"a folder where the file goes", dir.path() / "a",
         [&] { fs::create_directories(dir.path() / "a" / "cabinets.json" / "inside"); },
         "не записан файл " + FileIo::PathText(dir.path() / "a" / "cabinets.json") + ": "},
        {"the data folder would lie inside a file", blocker / "Hollowmere",
         [&] { test::WriteFile(blocker, "not a folder"); },
         "не создана папка " + FileIo::PathText(blocker / "Hollowmere") + ": "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.spoil();
        HmStore::DirOverride = c.folder;
        try {
            HmStore::Add(Cabinet("b", "token-B"));
            ADD_FAILURE() << "no failure";
        } catch (const IoError& e) {
            const std::string message = e.what();
            EXPECT_TRUE(message.starts_with(c.start)) << message;
            EXPECT_EQ(message.find(".tmp"), std::string::npos) << message;
            EXPECT_FALSE(message.substr(std::min(message.size(), c.start.size())).starts_with("системная"))
                << message;
        }
    }
}

TEST_F(HmStoreTest, DeleteRemovesTheCabinetAndItsFolder) {
    const HmCabinet a = Cabinet("a", "token-A");
    const HmCabinet b = Cabinet("b", "token-B");
    HmStore::Save({a, b, a});
    fs::create_directories(HmStore::DataDirFor(a) / "sub");
    test::WriteFile(HmStore::DbPathFor(a), "x");
    test::WriteFile(HmStore::DataDirFor(a) / "sub" / "f", "x");
    fs::create_directories(HmStore::DataDirFor(b));

    HmStore::Delete(a);
    EXPECT_EQ(Names(HmStore::Load()), std::vector<std::string>{"b"});
    EXPECT_FALSE(fs::exists(HmStore::DataDirFor(a)));
    EXPECT_TRUE(fs::exists(HmStore::DataDirFor(b)));

    HmStore::Delete(b);  // its folder is empty; a third delete finds no folder at all
    HmStore::Delete(b);
    EXPECT_TRUE(HmStore::Load().empty());
    EXPECT_EQ(CabinetsText(), "[]");
}

TEST_F(HmStoreTest, DeleteNeverRemovesMoreThanOneCabinetFolder) {
    const HmCabinet a = Cabinet("a", "token-A");
    HmStore::Save({a});
    fs::create_directories(HmStore::DataDirFor(a));
    for (const char* id : {"", ".", ".."}) {
        HmCabinet odd = a;
        odd.Id = id;
        HmStore::Delete(odd);
        EXPECT_TRUE(fs::exists(HmStore::DataDirFor(a))) << id;
        EXPECT_TRUE(fs::exists(HmStore::CabinetsPath()));
    }
}

TEST_F(HmStoreTest, AFailedSaveOnDeleteLeavesTheFolder) {
    const HmCabinet a = Cabinet("a", "token-A");
    HmStore::Save({a});
    fs::create_directories(HmStore::DataDirFor(a));
    test::WriteFile(HmStore::DbPathFor(a), "x");
    fs::remove(HmStore::CabinetsPath());
    fs::create_directories(HmStore::CabinetsPath() / "blocked");
    EXPECT_ANY_THROW(HmStore::Delete(a));
    EXPECT_TRUE(fs::exists(HmStore::DbPathFor(a)));
}

TEST_F(HmStoreTest, MigrateDataMovesOnlyToAFreeId) {
    const fs::path data = dir.path() / "data";
    fs::create_directories(data / "old");
    test::WriteFile(data / "old" / "fbs_kiz.db", "x");

    EXPECT_FALSE(HmStore::MigrateData("old", "old"));
    EXPECT_FALSE(HmStore::MigrateData("", "new"));
    EXPECT_FALSE(HmStore::MigrateData("old", ""));
    EXPECT_FALSE(HmStore::MigrateData("old", "../escaped"));
    EXPECT_TRUE(fs::exists(data / "old" / "fbs_kiz.db"));
    EXPECT_FALSE(fs::exists(dir.path() / "escaped"));

    fs::create_directories(data / "taken");
    EXPECT_FALSE(HmStore::MigrateData("old", "taken"));
    EXPECT_TRUE(fs::exists(data / "old" / "fbs_kiz.db"));
    EXPECT_TRUE(fs::is_empty(data / "taken"));

    EXPECT_TRUE(HmStore::MigrateData("old", "new"));
    EXPECT_FALSE(fs::exists(data / "old"));
    EXPECT_EQ(test::ReadFile(data / "new" / "fbs_kiz.db"), "x");

    EXPECT_FALSE(HmStore::MigrateData("missing", "other"));  // nothing to move, nothing made
    EXPECT_FALSE(fs::exists(data / "other"));
}

// ---- changes of the list: each applies to the list as the file holds it at that moment, under the lock
// beside the file, also when another program changes it at the same time

// Without the lock, one program's load–change–save overwrites the other's and cabinets vanish.
TEST_F(HmStoreTest, TwoProgramsAddingAtOnceKeepEveryCabinet) {
    constexpr int kEach = 40;
    auto run = [&](const std::string& prefix) {
        return std::async(std::launch::async, [&, prefix] {
            return test::RunProcess(HM_ADD_CABINETS_PATH,
                                    {FileIo::PathText(dir.path()), prefix, std::to_string(kEach)});
        });
    };
    auto first = run("a");
    auto second = run("b");
    for (auto* r : {&first, &second}) {
        const test::ProcessResult result = r->get();
        EXPECT_EQ(result.exitCode, 0) << result.err;
    }

    const std::vector<HmCabinet> list = HmStore::Load();
    std::vector<std::string> names;
    for (const HmCabinet& c : list) {
        names.push_back(c.Name);
        EXPECT_EQ(c.Token, "token-" + c.Name);
        EXPECT_EQ(c.Id, HmStore::IdFor(c.Token));
    }
    std::vector<std::string> expected;
    for (const char* prefix : {"a", "b"})
        for (int i = 0; i < kEach; ++i)
            expected.push_back(prefix + std::to_string(i));
    std::sort(names.begin(), names.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
    // Each program's own cabinets stay in the order it added them.
    for (const char* prefix : {"a", "b"}) {
        int next = 0;
        for (const HmCabinet& c : list) {
            if (c.Name.starts_with(prefix)) {
                EXPECT_EQ(c.Name, prefix + std::to_string(next++));
            }
        }
    }
}

// A window keeps the list of its last load; what another program wrote since then stays.
TEST_F(HmStoreTest, AddAndEditChangeTheListAsTheFileHoldsItNow) {
    const HmCabinet a = Cabinet("a", "token-a"), b = Cabinet("b", "token-b"), c = Cabinet("c", "token-c");
    HmStore::Save({a});
    HmStore::Save({a, b});  // another program's add
    HmStore::Add(c);
    EXPECT_EQ(Names(HmStore::Load()), (std::vector<std::string>{"a", "b", "c"}));

    HmCabinet renamed = a;
    renamed.Name = "a2";
    HmStore::Edit(a.Id, renamed);
    EXPECT_EQ(Names(HmStore::Load()), (std::vector<std::string>{"b", "c", "a2"}));
    // Adding a cabinet again replaces it in place of the one with its id.
    HmStore::Add(b);
    EXPECT_EQ(Names(HmStore::Load()), (std::vector<std::string>{"c", "a2", "b"}));
}

TEST_F(HmStoreTest, AnEditWhoseListCannotBeWrittenLeavesTheFolderWhereTheFileSaysItIs) {
    const HmCabinet old = Cabinet("a", "token-old");
    HmCabinet edited = Cabinet("a", "token-new");
    const struct {
        const char* what;
        bool targetExists;
        bool writable;
    } cases[] = {
        {"written: the folder follows the new id", false, true},
        {"not written: the folder moves back", false, false},
        {"not written, the new id had a folder: nothing moved, nothing moves", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir.path());
        fs::create_directories(dir.path());
        HmStore::Save({old});
        fs::create_directories(DataFolder(old.Id));
        test::WriteFile(DataFolder(old.Id) / "fbs_kiz.db", "old");
        if (c.targetExists) {
            fs::create_directories(DataFolder(edited.Id));
            test::WriteFile(DataFolder(edited.Id) / "fbs_kiz.db", "new");
        }
        const std::string before = test::ReadFile(HmStore::CabinetsPath());
        if (!c.writable) {
            // An unwritable list: a folder stands where the file goes.
            fs::remove(HmStore::CabinetsPath());
            fs::create_directories(HmStore::CabinetsPath() / "inside");
        }

        if (c.writable) {
            HmStore::Edit(old.Id, edited);
            ASSERT_EQ(HmStore::Load().size(), 1u);
            EXPECT_EQ(HmStore::Load()[0].Id, edited.Id);
            EXPECT_FALSE(fs::exists(DataFolder(old.Id)));
            EXPECT_EQ(test::ReadFile(DataFolder(edited.Id) / "fbs_kiz.db"), "old");
            continue;
        }
        EXPECT_THROW(HmStore::Edit(old.Id, edited), IoError);
        EXPECT_EQ(test::ReadFile(DataFolder(old.Id) / "fbs_kiz.db"), "old");
        if (c.targetExists) {
            EXPECT_EQ(test::ReadFile(DataFolder(edited.Id) / "fbs_kiz.db"), "new");
        } else {
            EXPECT_FALSE(fs::exists(DataFolder(edited.Id)));
        }
        // As it was written before: the old id, whose folder is in its place.
        fs::remove_all(HmStore::CabinetsPath());
        test::WriteFile(HmStore::CabinetsPath(), before);
        ASSERT_EQ(HmStore::Load().size(), 1u);
        EXPECT_EQ(HmStore::Load()[0].Id, old.Id);
    }
}

// A change waits while another holder has the lock and goes on when it lets go.
TEST_F(HmStoreTest, AChangeWaitsForTheOtherHolderOfTheLock) {
    std::promise<void> held;
    std::promise<void> release;
    std::thread holder([&] {
        Platform::FileLock lock(HmStore::LockPath(), 1s);
        held.set_value();
        release.get_future().wait();
    });
    held.get_future().wait();
    auto add = std::async(std::launch::async, [] { HmStore::Add(Cabinet("a", "token-a")); });
    EXPECT_EQ(add.wait_for(200ms), std::future_status::timeout);
    EXPECT_FALSE(fs::exists(HmStore::CabinetsPath()));
    release.set_value();
    holder.join();
    add.get();
    EXPECT_EQ(Names(HmStore::Load()), std::vector<std::string>{"a"});
}

// A link planted at the lock is never followed; the user is told which file to remove.
TEST_F(HmStoreTest, ALinkInTheLocksPlaceIsNamedWithWhatToDo) {
    HmStore::Add(Cabinet("a", "token-a"));
    const std::string before = test::ReadFile(HmStore::CabinetsPath());
    const fs::path target = dir.path() / "elsewhere";
    test::WriteFile(target, "someone else's");
    fs::remove(HmStore::LockPath());
    std::error_code ec;
    fs::create_symlink(target, HmStore::LockPath(), ec);
    if (ec) GTEST_SKIP() << "no links here: " << ec.message();  // Windows without the right to make them
    try {
        HmStore::Add(Cabinet("b", "token-b"));
        ADD_FAILURE() << "a change went through a link";
    } catch (const IoError& e) {
        EXPECT_EQ(std::string(e.what()), "не записан файл " + FileIo::PathText(HmStore::LockPath()) +
                                             ": на месте файла — символическая ссылка или петля ссылок; "
                                             "удалите ссылку");
    }
    EXPECT_EQ(test::ReadFile(HmStore::CabinetsPath()), before);
    EXPECT_EQ(test::ReadFile(target), "someone else's");
}

// The window hears that a change waits for another program, once, and only when it does.
TEST_F(HmStoreTest, AChangeSaysOnceThatItWaitsAndOnlyWhenItDoes) {
    std::atomic<int> waits{0};
    const HmStore::Waiting waiting = [&] { ++waits; };
    HmStore::Add(Cabinet("a", "token-a"), {}, waiting);
    EXPECT_EQ(waits, 0);

    std::optional<Platform::FileLock> held(std::in_place, HmStore::LockPath(), 1s);
    auto add = std::async(std::launch::async, [&] { HmStore::Add(Cabinet("b", "token-b"), {}, waiting); });
    for (int i = 0; i < 2000 && waits == 0; ++i)
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(waits, 1);
    EXPECT_EQ(add.wait_for(50ms), std::future_status::timeout);
    held.reset();
    add.get();
    EXPECT_EQ(waits, 1);
    EXPECT_EQ(Names(HmStore::Load()), (std::vector<std::string>{"a", "b"}));
}

// A file that is there but cannot be read is no empty list: a change refuses it and writes nothing,
// where writing the list as read would have dropped every other cabinet with its token.
TEST_F(HmStoreTest, AChangeRefusesAFileThatCannotBeRead) {
    const HmCabinet a = Cabinet("a", "token-a"), b = Cabinet("b", "token-b");
    HmCabinet renamed = a;
    renamed.Name = "a2";
    const HmCabinet newToken = Cabinet("a", "token-new");
    const struct {
        const char* what;
        std::function<void()> change;
    } cases[] = {
        {"add", [&] { HmStore::Add(Cabinet("c", "token-c")); }},
        {"edit", [&] { HmStore::Edit(a.Id, renamed); }},
        {"edit with a new token", [&] { HmStore::Edit(a.Id, newToken); }},
        {"delete", [&] { HmStore::Delete(a); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir.path());
        fs::create_directories(dir.path());
        HmStore::Save({a, b});
        fs::create_directories(DataFolder(a.Id));
        const std::string before = CabinetsText();
        {
            const test::UnreadableFile unreadable(HmStore::CabinetsPath());
            // The lenient load of the window's list gives nothing meanwhile, as before.
            EXPECT_TRUE(HmStore::Load().empty());
            try {
                c.change();
                ADD_FAILURE() << "the change went through";
            } catch (const IoError& e) {
                const std::string message = e.what();
                EXPECT_TRUE(message.starts_with("не прочитан файл " +
                                                FileIo::PathText(HmStore::CabinetsPath()) + ": "))
                    << message;
                EXPECT_FALSE(message.ends_with(": ")) << message;
            }
        }
        EXPECT_EQ(CabinetsText(), before);
        EXPECT_TRUE(fs::is_directory(DataFolder(a.Id)));
        EXPECT_FALSE(fs::exists(DataFolder(newToken.Id)));
    }
}

// Another window deleted the cabinet meanwhile: editing or deleting it changes nothing, neither the file
// (an edit would bring the cabinet back, token and all) nor any folder.
TEST_F(HmStoreTest, EditingOrDeletingACabinetTheFileNoLongerListsChangesNothing) {
    const HmCabinet a = Cabinet("a", "token-a"), b = Cabinet("b", "token-b");
    const HmCabinet edited = Cabinet("a2", "token-new");
    EXPECT_FALSE(HmStore::Holds(a));  // no file: nothing is listed
    HmStore::Save({a, b});
    EXPECT_TRUE(HmStore::Holds(a));
    HmStore::Save({b});  // the other window's delete
    // A folder of that name, as a command still running for the cabinet might have left.
    fs::create_directories(DataFolder(a.Id));
    test::WriteFile(DataFolder(a.Id) / "fbs_kiz.db", "x");
    const std::string before = CabinetsText();

    EXPECT_FALSE(HmStore::Holds(a));
    EXPECT_TRUE(HmStore::Holds(b));
    EXPECT_FALSE(HmStore::Edit(a.Id, edited));
    EXPECT_FALSE(HmStore::Delete(a));
    EXPECT_EQ(CabinetsText(), before);
    EXPECT_EQ(test::ReadFile(DataFolder(a.Id) / "fbs_kiz.db"), "x");
    EXPECT_FALSE(fs::exists(DataFolder(edited.Id)));

    EXPECT_TRUE(HmStore::Delete(b));
    EXPECT_EQ(CabinetsText(), "[]");
    // A file that cannot be read tells nothing: the cabinet counts as still there.
    HmStore::Save({b});
    const test::UnreadableFile unreadable(HmStore::CabinetsPath());
    EXPECT_TRUE(HmStore::Holds(a));
}

TEST(PlatformFileLock, AHolderThatDoesNotLetGoIsReportedAsLocked) {
    test::TempDir dir;
    const fs::path path = dir.path() / "x.lock";
    Platform::FileLock first(path, 1s);
    try {
        Platform::FileLock second(path, 100ms);
        ADD_FAILURE() << "the lock was taken twice";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code(), std::errc::operation_would_block);
        EXPECT_EQ(Platform::FileErrorText(e.code()), "файл занят другой программой");
    }
}
