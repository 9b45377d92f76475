/*
 * Checks the platform's token protection end to end. ProtectToken seals a token under a key file
 * in the given folder and creates that file on first use. UnprotectToken opens the result or gives
 * nothing. IsProtectedToken and TokenKeyProblem judge stored text and key health. The last test
 * checks that user folders fall back to the account's home when the environment variables are
 * unset.
 */
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/Platform.h"
#include "support/TempDir.h"

using namespace hm;
namespace fs = std::filesystem;

TEST(TokenProtection, RoundTripsUnderAPrivateKeyFile) {
    test::TempDir dir;
    const fs::path keyDir = dir.path() / "config" / "hollowmere";
    // The third token is given an explicit length of 12 so the embedded NUL survives: five
    // Cyrillic letters take 10 UTF-8 bytes, then come the NUL and 'x'.
    const std::vector<std::string> plains = {"", "eyJhbGciOi.token", std::string("Токен\0x", 12)};
    for (const std::string& plain : plains) {
        const std::string stored = Platform::ProtectToken(plain, keyDir);
        EXPECT_TRUE(Platform::IsProtectedToken(stored));
        EXPECT_EQ(stored.rfind("hmp1:", 0), 0u);
        // An empty plain is skipped because find with an empty needle always returns 0.
        if (!plain.empty()) {
            EXPECT_EQ(stored.find(plain), std::string::npos);
        }
        EXPECT_EQ(Platform::UnprotectToken(stored, keyDir), plain);
    }
    // A fresh nonce every time: equal tokens do not give equal texts.
    EXPECT_NE(Platform::ProtectToken("same", keyDir), Platform::ProtectToken("same", keyDir));

    struct stat st {};
    ASSERT_EQ(::stat((keyDir / "token.key").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The key is 32 raw bytes, owner read/write only, and is the folder's single entry.
    EXPECT_EQ(st.st_size, 32);
    EXPECT_EQ(std::distance(fs::directory_iterator(keyDir), fs::directory_iterator()), 1);
}

TEST(TokenProtection, WhatCannotBeOpenedGivesNothing) {
    test::TempDir dir;
    const fs::path mine = dir.path() / "mine";
    const fs::path other = dir.path() / "other";
    const std::string stored = Platform::ProtectToken("token", mine);
    // Gives the second folder its own key, so the first check fails on a wrong key rather than a
    // missing one.
    Platform::ProtectToken("x", other);

    EXPECT_FALSE(Platform::UnprotectToken(stored, other));                // another key
    EXPECT_FALSE(Platform::UnprotectToken(stored, dir.path() / "none"));  // no key at all
    EXPECT_FALSE(fs::exists(dir.path() / "none"));                        // and none is made for a read
    std::string flipped = stored;
    // Index 10 lies past the five-character prefix, inside the encoded payload, so the change must
    // be caught when opening rather than by the prefix check.
    flipped[10] = flipped[10] == 'A' ? 'B' : 'A';
    EXPECT_FALSE(Platform::UnprotectToken(flipped, mine));
    for (const std::string& bad :
         std::vector<std::string>{"hmp1:", "hmp1:!!!!", "hmp1:QUJD", "hmd1:QUJD", "plain"})
        EXPECT_FALSE(Platform::UnprotectToken(bad, mine)) << bad;
    // IsProtectedToken judges by form only, so an unknown prefix counts as protected though
    // UnprotectToken refuses it.
    EXPECT_TRUE(Platform::IsProtectedToken("hmd1:QUJD"));  // another system's form is still not plain
    EXPECT_FALSE(Platform::IsProtectedToken("eyJhbGciOi"));

    EXPECT_EQ(Platform::TokenKeyProblem(mine), std::nullopt);
    EXPECT_EQ(Platform::TokenKeyProblem(dir.path() / "none"), std::nullopt);  // made with the first token
    test::WriteFile(mine / "token.key", "damaged");
    EXPECT_FALSE(Platform::UnprotectToken(stored, mine));
    const std::string advice = "защита токена: файл ключа " + (mine / "token.key").string() +
                               " повреждён, и токены, защищённые им, не откроет уже никто. Удалите этот файл "
                               "и введите токены кабинетов заново через «Правка»";
    EXPECT_EQ(Platform::TokenKeyProblem(mine), advice);
    // ProtectToken must throw the advice instead of overwriting the damaged key, and the unchanged
    // file read afterwards proves it.
    try {
        Platform::ProtectToken("token", mine);
        ADD_FAILURE() << "a damaged key was used or replaced";
    } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()), advice);
    }
    EXPECT_EQ(test::ReadFile(mine / "token.key"), "damaged");
}

TEST(TokenProtection, ConcurrentFirstUsesAgreeOnOneKey) {
    test::TempDir dir;
    const fs::path keyDir = dir.path() / "k";
    constexpr std::size_t kThreads = 8;
    std::vector<std::string> stored(kThreads);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] { stored[i] = Platform::ProtectToken("t" + std::to_string(i), keyDir); });
    for (std::thread& t : threads)
        t.join();
    for (std::size_t i = 0; i < kThreads; ++i)
        EXPECT_EQ(Platform::UnprotectToken(stored[i], keyDir), "t" + std::to_string(i));
    EXPECT_EQ(std::distance(fs::directory_iterator(keyDir), fs::directory_iterator()),
              1);  // no temporary left
}

// Without $HOME the key and the data must still land in the account's own home, never in the shared
// temporary folder where another user could have made the folders first.
TEST(TokenProtection, FoldersWithoutHomeStayInTheAccountsHome) {
    // Clears a variable for the test and restores any earlier value on destruction, so later tests
    // see the environment unchanged.
    struct SavedEnv {
        const char* name;
        std::optional<std::string> value;
        explicit SavedEnv(const char* n) : name(n) {
            if (const char* v = std::getenv(n)) value = v;
            ::unsetenv(n);
        }
        ~SavedEnv() {
            if (value) ::setenv(name, value->c_str(), 1);
        }
    };
    const passwd* entry = ::getpwuid(::getuid());
    if (!entry || !entry->pw_dir || !*entry->pw_dir) GTEST_SKIP() << "this account has no home folder";
    const fs::path home = entry->pw_dir;
    // With all three cleared, both roots can only come from the password database's home.
    const SavedEnv h("HOME"), data("XDG_DATA_HOME"), config("XDG_CONFIG_HOME");
    EXPECT_EQ(Platform::UserDataRoot(), home / ".local/share");
    EXPECT_EQ(Platform::UserConfigRoot(), home / ".config");
}
