// The update road against a stand-in manifest and installer: the version rule, which manifests offer an
// update, and the download that starts an installer only after its digest matched.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "common/FileIo.h"
#include "common/Text.h"
#include "reporting/HmUpdate.h"
#include "reporting/ReportingFixture.h"
#include "support/Process.h"
#include "support/TestInstaller.h"

namespace hm::test {
namespace {

TEST(HmUpdateVersionTest, ComparesThreeNumbersAgainstTheRunningVersion) {
    EXPECT_EQ(HmUpdate::CurrentVersion, "1.0.15");
    const struct {
        const char* version;
        bool newer;
    } cases[] = {
        {"99.0.0", true},       {"1.0.0", false},
        {"1.0.15", false},      {"1.0.16", true},
        {"1.1", true},          {"2", true},
        {"1.0.15.9", false},    {"1.0.x", false},
        {" 1 . 0 . 16 ", true}, {"+1.0.16", true},
        {"1.0.-16", false},     {"", false},
        {"0.99.99", false},     {"1.0.2147483648", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HmUpdate::IsNewer(c.version), c.newer) << '"' << c.version << '"';
    EXPECT_EQ(HmUpdate::Parse("3.-4.5.6"), (std::array<std::int32_t, 3>{3, -4, 5}));
    EXPECT_EQ(HmUpdate::Parse("a..7"), (std::array<std::int32_t, 3>{0, 0, 7}));
}

TEST(HmUpdateMd5Test, StreamsTheWholeFile) {
    TempDir dir;
    const struct {
        std::string content;
        const char* md5;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {std::string(1'000'000, 'a'), "7707d6ae4e027c70eea2a935c2296f21"},
    };
    for (const auto& c : cases) {
        WriteFile(dir / "f", c.content);
        EXPECT_EQ(HmUpdate::Md5Async(dir / "f").get(), c.md5);
    }
    EXPECT_THROW(HmUpdate::Md5Async(dir / "missing").get(), std::exception);
}

class HmUpdateTest : public ReportingTest {
protected:
    void SetUp() override {
        ReportingTest::SetUp();
        std::filesystem::create_directories(dir.path() / "tmp");
    }

    std::string Manifest(const std::string& version, const std::string& url, const std::string& md5 = "abc") {
        return R"({"version":")" + version + R"(","url":")" + url + R"(","md5":")" + md5 +
               R"(","notes":"n"})";
    }

    std::optional<HmReleaseInfo> Check(StandInAnswer manifest) {
        standIn.Clear();
        standIn.SetDefault("GET", "/Hollowmere/latest.json", std::move(manifest));
        return HmUpdate::CheckAsync(5).get();
    }

    // Serves the test installer, which writes its arguments, one a line, to the marker file.
    std::filesystem::path ServeInstaller() {
        standIn.SetDefault("GET", "/files/setup.exe", StandInAnswer::File(installer.Program()));
        return installer.Program();
    }
    std::filesystem::path Marker() const { return installer.Marker(); }
    std::string InstallerUrl() const { return standIn.BaseUrl() + "/files/setup.exe"; }

    bool WaitForMarker() const { return installer.WaitForMarker(); }

    HmReleaseInfo Release(const std::string& md5) const { return {"2.0.1", InstallerUrl(), md5, ""}; }

    TestInstaller installer{dir.path() / "installer-ran.txt"};
    // The installer goes to the temporary folder: make it one of this test's own.
    ScopedEnv tmp{"TMPDIR", FileIo::PathText(dir.path() / "tmp")};
};

TEST_F(HmUpdateTest, OffersOnlyANewerPlainRelease) {
    const auto offered = Check(StandInAnswer::Json(Manifest("2.0.0", "https://example.test/s.exe")));
    ASSERT_TRUE(offered);
    EXPECT_EQ(offered->version, "2.0.0");
    EXPECT_EQ(offered->url, "https://example.test/s.exe");
    EXPECT_EQ(offered->md5, "abc");
    EXPECT_EQ(offered->notes, "n");
    // Saved by a Windows editor: the byte-order mark is not part of the text.
    EXPECT_TRUE(Check(StandInAnswer::Json("\xEF\xBB\xBF" + Manifest("2.0.0", "https://example.test/s.exe"))));
    // Notes typed in another encoding cost their own letters, not the offer.
    std::string foreign = Manifest("2.0.0", "https://example.test/s.exe");
    foreign.replace(foreign.find(R"("n")"), 3, "\"\xCD\xEE\"");
    const auto withForeignNotes = Check(StandInAnswer::Json(foreign));
    ASSERT_TRUE(withForeignNotes);
    EXPECT_EQ(withForeignNotes->notes, "\uFFFD\uFFFD");

    const std::string refused[] = {
        Manifest("1.0.15", "https://example.test/s.exe"),
        Manifest("2.0.0", ""),
        Manifest("2.0.0-rc1", "https://example.test/s.exe"),
        R"({"url":"https://example.test/s.exe"})",
        R"({"version":null,"url":"https://example.test/s.exe"})",
        "null",
        "not json",
        "[1]",
    };
    for (const std::string& body : refused)
        EXPECT_FALSE(Check(StandInAnswer::Json(body))) << body;
    EXPECT_FALSE(Check(StandInAnswer::Json(Manifest("2.0.0", "https://example.test/s.exe"), 500)));

    standIn.Clear();
    EXPECT_FALSE(HmUpdate::CheckAsync(5).get());  // 404
}

TEST_F(HmUpdateTest, GoodDigestStartsTheInstallerWithTheSilentArguments) {
    const auto program = ServeInstaller();
    const std::string md5 = ToUpperInvariant(HmUpdate::Md5Async(program).get());
    // An installer of the same name left by an earlier attempt is replaced.
    WriteFile(HmUpdate::InstallerPath("2.0.1"), "old");
    // Downloads that killed programs left go once they are old; a young one may be another's own.
    const std::filesystem::path stale =
        dir.path() / "tmp" / "Hollowmere-Setup-2.0.1.exe.0123456789abcdef0123456789abcdef.part";
    const std::filesystem::path young =
        dir.path() / "tmp" / "Hollowmere-Setup-2.0.1.exe.fedcba9876543210fedcba9876543210.part";
    for (const auto& [file, age] :
         {std::pair{stale, std::chrono::minutes(60)}, std::pair{young, std::chrono::minutes(1)}}) {
        WriteFile(file, "partial");
        std::filesystem::last_write_time(file, std::filesystem::file_time_type::clock::now() - age);
    }
    bool called = false;
    const auto result = HmUpdate::DownloadAndLaunchAsync(Release(md5), [&] { called = true; }).get();
    EXPECT_EQ(result, std::nullopt);
    EXPECT_TRUE(called);

    EXPECT_EQ(HmUpdate::InstallerPath("2.0.1"), dir.path() / "tmp" / "Hollowmere-Setup-2.0.1.exe");
    EXPECT_EQ(ReadFile(HmUpdate::InstallerPath("2.0.1")), ReadFile(program));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "tmp" / "Hollowmere-Setup-2.0.1.exe.part"));
    EXPECT_FALSE(std::filesystem::exists(stale));
    EXPECT_TRUE(std::filesystem::exists(young));
    ASSERT_TRUE(WaitForMarker());
    EXPECT_EQ(ReadFile(Marker()), "/SILENT\n/SUPPRESSMSGBOXES\n/NORESTART\n/CLOSEAPPLICATIONS\n");
}

// An installer of that name that cannot be replaced (on Windows: still open, its window left running;
// here a folder of that name, which no rename replaces) leaves the download under the next free name.
TEST_F(HmUpdateTest, AnInstallerNameThatCannotBeReplacedTakesTheNextFreeName) {
    const auto program = ServeInstaller();
    const std::string md5 = HmUpdate::Md5Async(program).get();
    std::filesystem::create_directories(HmUpdate::InstallerPath("2.0.1") / "busy");
    EXPECT_EQ(HmUpdate::DownloadAndLaunchAsync(Release(md5), {}).get(), std::nullopt);
    const auto placed = dir.path() / "tmp" / "Hollowmere-Setup-2.0.1-2.exe";
    EXPECT_EQ(ReadFile(placed), ReadFile(program));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "tmp" / "Hollowmere-Setup-2.0.1.exe.part"));
    ASSERT_TRUE(WaitForMarker());
}

TEST_F(HmUpdateTest, DigestMismatchStartsNothing) {
    ServeInstaller();
    bool called = false;
    const auto result = HmUpdate::DownloadAndLaunchAsync(Release("00000000000000000000000000000000"), [&] {
                            called = true;
                        }).get();
    EXPECT_EQ(result, "Файл обновления повреждён при скачивании (не сошёлся MD5). Попробуйте ещё раз.");
    EXPECT_FALSE(called);
    // The download under its one-off name goes with the failure; no installer takes its place.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path() / "tmp"));
    EXPECT_FALSE(std::filesystem::exists(Marker()));
}

// Links planted in the temporary folder at the download's old fixed name and at the installer's name:
// neither target is ever written. The download goes to a file of its own and, once its digest matched,
// replaces the link at the installer's name itself; with a wrong digest nothing is touched.
TEST_F(HmUpdateTest, LinksPlantedAtTheDownloadNamesLeaveTheirTargetsUntouched) {
    const auto program = ServeInstaller();
    const std::filesystem::path temp = dir.path() / "tmp";
    const std::filesystem::path victim = dir.path() / "victim";
    const std::filesystem::path oldPartial = temp / "Hollowmere-Setup-2.0.1.exe.part";
    const std::filesystem::path installerPath = HmUpdate::InstallerPath("2.0.1");
    for (const std::string& md5 : {std::string(32, '0'), HmUpdate::Md5Async(program).get()}) {
        SCOPED_TRACE(md5);
        std::filesystem::remove_all(temp);
        std::filesystem::create_directories(temp);
        WriteFile(victim, "precious");
        std::error_code linked;
        std::filesystem::create_symlink(victim, oldPartial, linked);
        if (!linked) std::filesystem::create_symlink(victim, installerPath, linked);
        if (linked) GTEST_SKIP() << "no links here: " << linked.message();

        const auto result = HmUpdate::DownloadAndLaunchAsync(Release(md5)).get();
        EXPECT_EQ(ReadFile(victim), "precious");
        EXPECT_TRUE(std::filesystem::is_symlink(oldPartial));
        if (md5 == std::string(32, '0')) {
            EXPECT_EQ(result, std::string(HmUpdate::kDigestMismatch));
            EXPECT_TRUE(std::filesystem::is_symlink(installerPath));
            EXPECT_FALSE(std::filesystem::exists(Marker()));
        } else {
            EXPECT_EQ(result, std::nullopt);
            EXPECT_FALSE(std::filesystem::is_symlink(installerPath));
            EXPECT_EQ(ReadFile(installerPath), ReadFile(program));
            ASSERT_TRUE(WaitForMarker());
        }
        // Nothing else stays behind: the link at the old name, and the installer's name.
        EXPECT_EQ(
            std::distance(std::filesystem::directory_iterator(temp), std::filesystem::directory_iterator()),
            2);
    }
}

TEST_F(HmUpdateTest, InstallerThatCannotStartIsADownloadFailure) {
    const auto junk = dir.path() / "junk.exe";
    WriteFile(junk, std::string("\x7F\x01 not a program"));
    standIn.SetDefault("GET", "/files/setup.exe", StandInAnswer::File(junk));
    bool called = false;
    const auto result = HmUpdate::DownloadAndLaunchAsync(Release(HmUpdate::Md5Async(junk).get()), [&] {
                            called = true;
                        }).get();
    ASSERT_TRUE(result);
    EXPECT_TRUE(StartsWith(*result, "Не удалось скачать обновление: ")) << *result;
    EXPECT_FALSE(called);
}

TEST_F(HmUpdateTest, ReleaseWithoutDigestDownloadsNothing) {
    ServeInstaller();
    const auto result = HmUpdate::DownloadAndLaunchAsync(Release("")).get();
    EXPECT_EQ(result, std::string(HmUpdate::kNoDigest));
    EXPECT_EQ(standIn.RequestCount(), 0u);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path() / "tmp"));
}

TEST_F(HmUpdateTest, VersionThatIsNoPlainFileNameIsRefused) {
    ServeInstaller();
    HmReleaseInfo release = Release("abc");
    release.version = "../../2.0.1";
    const auto result = HmUpdate::DownloadAndLaunchAsync(release).get();
    ASSERT_TRUE(result);
    EXPECT_TRUE(StartsWith(*result, "Не удалось скачать обновление: ")) << *result;
    EXPECT_EQ(standIn.RequestCount(), 0u);
}

TEST_F(HmUpdateTest, DownloadFailuresGiveTheDownloadText) {
    // No scripted installer: the stand-in answers 404.
    auto result = HmUpdate::DownloadAndLaunchAsync(Release("abc")).get();
    EXPECT_EQ(result, "Не удалось скачать обновление: HTTP 404");

    HmReleaseInfo unreachable = Release("abc");
    {
        StandIn gone;
        unreachable.url = gone.BaseUrl() + "/files/setup.exe";
    }
    result = HmUpdate::DownloadAndLaunchAsync(unreachable).get();
    ASSERT_TRUE(result);
    EXPECT_TRUE(StartsWith(*result, "Не удалось скачать обновление: ")) << *result;
}

// A manifest may name any address; the one refused is named, in the program's words.
TEST_F(HmUpdateTest, AnAddressOfAnotherKindIsNamedAsRefused) {
    const struct {
        std::string url, text;
    } cases[] = {
        {"file:///etc/hosts",
         "адрес «file:///etc/hosts» не открывается: программа ходит только по адресам https и http"},
        {"FTP://updates.example/setup.exe",
         "адрес «FTP://updates.example/setup.exe» не открывается: программа ходит только по адресам https и "
         "http"},
        {"ftp://" + std::string(300, 'u'),
         "адрес «ftp://" + std::string(194, 'u') +
             "…» не открывается: программа ходит только по адресам https и http"},
    };
    for (const auto& c : cases) {
        HmReleaseInfo release = Release("abc");
        release.url = c.url;
        EXPECT_EQ(HmUpdate::DownloadAndLaunchAsync(release).get(),
                  "Не удалось скачать обновление: " + c.text);
    }
    EXPECT_FALSE(std::filesystem::exists(Marker()));
}

}  // namespace
}  // namespace hm::test
