// Changes of the cabinets list: each one applies to the list as the file holds it at that moment, under
// the lock beside the file, also when another program changes it at the same time; an edit whose list
// cannot be written leaves the data folder where the file says it is.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "common/FileIo.h"
#include "platform/Platform.h"
#include "storage/HmStore.h"
#include "support/Process.h"
#include "support/TempDir.h"

using namespace hm;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

class HmStoreChangesTest : public ::testing::Test {
protected:
    void SetUp() override { HmStore::DirOverride = dir.path(); }
    void TearDown() override { HmStore::DirOverride.reset(); }

    static HmCabinet Cabinet(std::string name, std::string token) {
        HmCabinet c;
        c.Name = std::move(name);
        c.Token = std::move(token);
        c.Id = HmStore::IdFor(c.Token);
        return c;
    }
    static std::vector<std::string> Names() {
        std::vector<std::string> out;
        for (const HmCabinet& c : HmStore::Load())
            out.push_back(c.Name);
        return out;
    }
    static fs::path Folder(const std::string& id) { return HmStore::Dir() / "data" / id; }

    test::TempDir dir;
};

// Without the lock, one program's load–change–save overwrites the other's and cabinets vanish.
TEST_F(HmStoreChangesTest, TwoProgramsAddingAtOnceKeepEveryCabinet) {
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
TEST_F(HmStoreChangesTest, AddAndEditChangeTheListAsTheFileHoldsItNow) {
    const HmCabinet a = Cabinet("a", "token-a"), b = Cabinet("b", "token-b"), c = Cabinet("c", "token-c");
    HmStore::Save({a});
    HmStore::Save({a, b});  // another program's add
    HmStore::Add(c);
    EXPECT_EQ(Names(), (std::vector<std::string>{"a", "b", "c"}));

    HmCabinet renamed = a;
    renamed.Name = "a2";
    HmStore::Edit(a.Id, renamed);
    EXPECT_EQ(Names(), (std::vector<std::string>{"b", "c", "a2"}));
    // Adding a cabinet again replaces it in place of the one with its id.
    HmStore::Add(b);
    EXPECT_EQ(Names(), (std::vector<std::string>{"c", "a2", "b"}));
}

TEST_F(HmStoreChangesTest, AnEditWhoseListCannotBeWrittenLeavesTheFolderWhereTheFileSaysItIs) {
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
        fs::create_directories(Folder(old.Id));
        test::WriteFile(Folder(old.Id) / "fbs_kiz.db", "old");
        if (c.targetExists) {
            fs::create_directories(Folder(edited.Id));
            test::WriteFile(Folder(edited.Id) / "fbs_kiz.db", "new");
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
            EXPECT_FALSE(fs::exists(Folder(old.Id)));
            EXPECT_EQ(test::ReadFile(Folder(edited.Id) / "fbs_kiz.db"), "old");
            continue;
        }
        EXPECT_THROW(HmStore::Edit(old.Id, edited), IoError);
        EXPECT_EQ(test::ReadFile(Folder(old.Id) / "fbs_kiz.db"), "old");
        if (c.targetExists) {
            EXPECT_EQ(test::ReadFile(Folder(edited.Id) / "fbs_kiz.db"), "new");
        } else {
            EXPECT_FALSE(fs::exists(Folder(edited.Id)));
        }
        // As it was written before: the old id, whose folder is in its place.
        fs::remove_all(HmStore::CabinetsPath());
        test::WriteFile(HmStore::CabinetsPath(), before);
        ASSERT_EQ(HmStore::Load().size(), 1u);
        EXPECT_EQ(HmStore::Load()[0].Id, old.Id);
    }
}

// A change waits while another holder has the lock and goes on when it lets go.
TEST_F(HmStoreChangesTest, AChangeWaitsForTheOtherHolderOfTheLock) {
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
    EXPECT_EQ(Names(), std::vector<std::string>{"a"});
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

}  // namespace
