// "Обновить" end to end: the real window offscreen, the manifest and the installer over real HTTP from
// the stand-in, the real question answered here, and the test installer (hm-test-installer), downloaded,
// checked and started detached. The program's shutdown is recorded instead of ending the test process.
#include <QCoreApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QThread>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "WindowFixture.h"
#include "common/Endpoints.h"
#include "common/FileIo.h"
#include "reporting/HmLog.h"
#include "reporting/HmTelemetry.h"
#include "reporting/HmUpdate.h"
#include "support/Process.h"
#include "support/TestInstaller.h"
#include "ui/commands/UpdateCommand.h"
#include "ui/dialogs/ConfirmDialog.h"

namespace hm::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* kManifest = "/Hollowmere/latest.json";
constexpr const char* kInstaller = "/files/setup.exe";
// Shown, in neutral colour, while the check runs, and still shown after the user declines the
// offer: a declined question does not replace it with kNoUpdate.
constexpr const char* kChecking = "Проверяю обновления… Сейчас установлена версия 1.0.15.";
// The one green result for a closed port, a 404, the running version and an older one alike.
constexpr const char* kNoUpdate = "Обновлений нет: у вас последняя версия 1.0.15.";
// Compared with LogLines(), which drops the time stamp, so this is the log message without its
// time.
constexpr const char* kOffered = "обновление: доступна версия 2.0.1 (сейчас 1.0.15)";
constexpr const char* kWhatHappens =
    "Программа скачает установщик, проверит его и запустит. После запуска окно закроется само — установка "
    "идёт без вопросов.";

// The manifest's JSON; a field given as nullopt is left out.
std::string Manifest(const std::string& version, const std::string& url, std::optional<std::string> md5,
                     std::optional<std::string> notes = std::nullopt) {
    // Built by plain concatenation with no escaping, so values must hold no quote or backslash.
    // Manifest("2.0.1", "u", "") gives {"version":"2.0.1","url":"u","md5":""}: an empty md5 is
    // present but empty, which the failure cases treat apart from a left-out one.
    std::string body = R"({"version":")" + version + R"(","url":")" + url + '"';
    if (md5) body += R"(,"md5":")" + *md5 + '"';
    if (notes) body += R"(,"notes":")" + *notes + '"';
    return body + "}";
}

class UpdateCommandTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        // The folder must exist: std::filesystem::is_empty, checked at the end of several tests,
        // throws on a missing path.
        std::filesystem::create_directories(TmpDir());
    }

    // The window with its shutdown recorded: the code, and whether it came on the UI thread.
    void Open() {
        OpenWindow();
        // Replaces the command's shutdown so the test process survives; each call appends its
        // code, so a repeated shutdown would show as two entries.
        window->findChild<ui::UpdateCommand*>()->Quit = [this](int code) {
            quits.push_back(code);
            // Overwritten on each call, so it tells the thread of the last shutdown only.
            quitOnUiThread = QThread::currentThread() == QCoreApplication::instance()->thread();
        };
    }

    std::filesystem::path TmpDir() const { return dir.path() / "tmp"; }
    std::filesystem::path Marker() const { return testInstaller.Marker(); }
    // The name carries the offered version, 2.0.1, so it matches only releases offered as 2.0.1.
    std::filesystem::path Installed() const { return TmpDir() / "Hollowmere-Setup-2.0.1.exe"; }
    std::string InstallerUrl() const { return standIn.BaseUrl() + kInstaller; }

    // The installer to serve, which writes its arguments, one a line, to the marker. Gives its digest.
    std::string WriteInstaller() {
        // The same file is served as the installer and hashed here; .get() blocks until the digest
        // is ready.
        installer = testInstaller.Program();
        return HmUpdate::Md5Async(installer).get();
    }

    void OfferRelease(const std::string& md5, std::optional<std::string> notes = std::nullopt) {
        standIn.Enqueue("GET", kManifest, StandInAnswer::Json(Manifest("2.0.1", InstallerUrl(), md5, notes)));
    }

    // Clicks "Обновить" and waits for the question.
    ConfirmDialog* ClickAndWaitForQuestion() {
        Click(Button("BtnUpdate"));
        return WaitForDialog<ConfirmDialog>();
    }

    // Waits until the run has ended (the button comes back last) and its status is shown.
    bool WaitForRunEnd() {
        // Returns false on time-out, and Settle still runs, so the caller's ASSERT reports the
        // failure after pending events are processed.
        const bool ended = WaitUntil([&] { return Button("BtnUpdate")->isEnabled(); });
        Settle();
        return ended;
    }

    // The operation log's messages, without their time stamps.
    static std::vector<std::string> LogLines() {
        std::vector<std::string> lines;
        // No log file counts as no lines, which is what the tests expect when nothing was logged.
        if (!std::filesystem::exists(HmLog::Path())) return lines;
        const std::string text = ReadFile(HmLog::Path());
        std::size_t start = 0;
        // Splits on CRLF; a last line without a terminator is not returned.
        for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
            const std::string line = text.substr(start, end - start);
            // "dd.MM.yyyy HH:mm:ss " comes first.
            lines.push_back(line.size() > 20 ? line.substr(20) : line);
        }
        return lines;
    }

    // The telemetry queue as "level|kind|stage|text".
    static std::vector<std::string> Telemetry() {
        std::vector<std::string> out;
        for (const HmTelemetryEntry& e : HmTelemetry::Queue())
            out.push_back(e.level + "|" + e.kind + "|" + e.stage + "|" + e.text);
        return out;
    }

    // The requests the stand-in saw, as "METHOD path".
    std::vector<std::string> Requests() const {
        std::vector<std::string> out;
        for (const StandInRequest& r : standIn.Requests())
            out.push_back(r.method + " " + r.path);
        return out;
    }

    template <class T>
    static std::vector<T> Since(const std::vector<T>& all, std::size_t from) {
        // The start is clamped to the size, so from 5 on a 3-element vector gives an empty vector
        // rather than reading past the end.
        return std::vector<T>(all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())),
                              all.end());
    }

    std::filesystem::path installer;
    std::vector<int> quits;
    bool quitOnUiThread = false;
    TestInstaller testInstaller{dir.path() / "installer-ran.txt"};
    // The installer goes to the temporary folder: make it one of this test's own.
    ScopedEnv tmp{"TMPDIR", FileIo::PathText(TmpDir())};
};

TEST_F(UpdateCommandTest, NoNewerReleaseOrNoServerIsReportedInGreen) {
    const struct {
        const char* what;
        std::optional<std::string> manifest;  // nullopt: nothing scripted, the stand-in answers 404
        bool closedPort = false;
    } cases[] = {
        {"no server: a closed port", std::nullopt, true},
        {"no manifest: 404", std::nullopt},
        {"the running version", Manifest("1.0.15", "http://127.0.0.1:1/s.exe", "abc", "n")},
        {"an older one", Manifest("1.0.9", "http://127.0.0.1:1/s.exe", "abc")},
    };
    Open();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the previous case's answers, so Requests() shows this case's traffic alone.
        standIn.Clear();
        if (c.manifest) standIn.SetDefault("GET", kManifest, StandInAnswer::Json(*c.manifest));
        if (c.closedPort) {
            std::string gone;
            {
                StandIn closed;
                gone = closed.ManifestUrl();
            }
            Endpoints::Set(Endpoints::Id::UpdateManifest, gone);
        }
        const std::size_t entries = HmTelemetry::Queue().size();

        Click(Button("BtnUpdate"));
        // The button is disabled at once, before the check ends.
        EXPECT_FALSE(Button("BtnUpdate")->isEnabled());
        ASSERT_TRUE(WaitForRunEnd());

        EXPECT_EQ(StatusText(), kNoUpdate);
        EXPECT_EQ(StatusColor(), kOk);
        // Exactly one summary entry per run, compared only from the snapshot taken before the
        // click.
        EXPECT_EQ(Since(Telemetry(), entries),
                  std::vector<std::string>{"summary|update|Обновить|Обновление: новее 1.0.15 нет"});
        EXPECT_EQ(Requests(), c.closedPort ? std::vector<std::string>{}
                                           : std::vector<std::string>{"GET /Hollowmere/latest.json"});
        EXPECT_TRUE(window->findChildren<ConfirmDialog*>().isEmpty()) << "asked without an offer";
        standIn.UseAsEndpoints();
        // Beyond the telemetry's repeat window, so the next summary is queued again.
        clock->Advance(4s);
    }
    // None of these results is written to the operation log.
    EXPECT_EQ(LogLines(), std::vector<std::string>{});
    EXPECT_TRUE(std::filesystem::is_empty(TmpDir()));
    EXPECT_TRUE(quits.empty());
}

// Three ways of saying no: each must leave the status neutral, log only the offer and download
// nothing.
TEST_F(UpdateCommandTest, QuestionShowsTheOfferAndANoDownloadsNothing) {
    const struct {
        const char* what;
        std::optional<std::string> notes;
        std::string message;
        void (*decline)(ConfirmDialog*);
    } cases[] = {
        {"notes, then «Отмена»", "Исправлен поиск GTIN.",
         std::string("Доступна версия 2.0.1 (у вас 1.0.15).\n\nИсправлен поиск GTIN.\n\n") + kWhatHappens,
         [](ConfirmDialog* d) { Click(ControlOf<QPushButton>(d, "BtnNo")); }},
        {"empty notes, then the window's close", "",
         std::string("Доступна версия 2.0.1 (у вас 1.0.15).\n\n") + kWhatHappens,
         [](ConfirmDialog* d) { d->close(); }},
        {"no notes, then Escape", std::nullopt,
         std::string("Доступна версия 2.0.1 (у вас 1.0.15).\n\n") + kWhatHappens,
         [](ConfirmDialog* d) { QTest::keyClick(d, Qt::Key_Escape); }},
    };
    // Hashed once; every case serves this installer, yet none may request it.
    const std::string md5 = WriteInstaller();
    Open();
    std::vector<std::string> log;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        standIn.Clear();
        standIn.SetDefault("GET", kInstaller, StandInAnswer::File(installer));
        OfferRelease(md5, c.notes);

        ConfirmDialog* dialog = ClickAndWaitForQuestion();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), "Обновление программы");
        EXPECT_EQ(ControlOf<QLabel>(dialog, "Msg")->text().toStdString(), c.message);
        EXPECT_EQ(ControlOf<QPushButton>(dialog, "BtnYes")->text(), "Обновить");
        // The question belongs to the main window and blocks only that window.
        EXPECT_EQ(dialog->parentWidget(), window.get());
        EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
        // Asked after the check: the offer is logged already, the button still waits.
        log.push_back(kOffered);
        EXPECT_EQ(LogLines(), log);
        EXPECT_FALSE(Button("BtnUpdate")->isEnabled());

        // Closing may delete the dialog; the QPointer then turns null, so the wait accepts either
        // a deleted or a hidden dialog.
        const QPointer<ConfirmDialog> alive(dialog);
        c.decline(dialog);
        ASSERT_TRUE(WaitUntil([&] { return !alive || !alive->isVisible(); }));
        ASSERT_TRUE(WaitForRunEnd());

        EXPECT_EQ(StatusText(), kChecking);
        EXPECT_EQ(StatusColor(), kNeutral);
        // Only the manifest was fetched; the installer was never requested.
        EXPECT_EQ(Requests(), std::vector<std::string>{"GET /Hollowmere/latest.json"});
        EXPECT_EQ(LogLines(), log);
    }
    // The offer's log line carries no error or warning word.
    EXPECT_EQ(Telemetry(), std::vector<std::string>{});
    EXPECT_TRUE(std::filesystem::is_empty(TmpDir()));
    // No marker means the test installer never ran.
    EXPECT_FALSE(std::filesystem::exists(Marker()));
    EXPECT_TRUE(quits.empty());
}

TEST_F(UpdateCommandTest, ConfirmedInstallerIsCheckedStartedAndTheProgramExitsWithZero) {
    StoreCabinets({Cabinet("Рондиса", "token-a")});
    const std::string md5 = WriteInstaller();
    // Both answers are held, so the test can see the checking and downloading states before
    // releasing each one.
    StandInAnswer manifest = StandInAnswer::Held(200, Manifest("2.0.1", InstallerUrl(), md5, "Новое"));
    standIn.Enqueue("GET", kManifest, manifest);
    StandInAnswer file = StandInAnswer::File(installer);
    file.hold = true;
    standIn.Enqueue("GET", kInstaller, file);
    Open();

    // The check runs: only this button waits, the long commands stay free.
    Click(Button("BtnUpdate"));
    // The manifest request has arrived and is still held, so the status and buttons below show the
    // run mid-check.
    ASSERT_TRUE(standIn.WaitForRequests(1));
    Settle();
    EXPECT_EQ(StatusText(), kChecking);
    EXPECT_EQ(StatusColor(), kNeutral);
    EXPECT_FALSE(Button("BtnUpdate")->isEnabled());
    // The update check does not make the window busy, so the long commands such as Find stay
    // enabled.
    EXPECT_FALSE(window->IsBusy());
    EXPECT_TRUE(Button("BtnFind")->isEnabled());
    // Releasing the manifest lets the check finish and the question appear.
    standIn.ReleaseHeld();

    ConfirmDialog* dialog = WaitForDialog<ConfirmDialog>();
    ASSERT_NE(dialog, nullptr);
    Click(ControlOf<QPushButton>(dialog, "BtnYes"));

    // The download runs.
    ASSERT_TRUE(standIn.WaitForRequests(2));
    Settle();
    EXPECT_EQ(StatusText(), "Качаю обновление 2.0.1…");
    EXPECT_EQ(StatusColor(), kNeutral);
    EXPECT_FALSE(Button("BtnUpdate")->isEnabled());
    // No shutdown before the download has finished.
    EXPECT_TRUE(quits.empty());
    standIn.ReleaseHeld();

    // The installer is started detached, so the marker may appear before or after the shutdown;
    // both are awaited.
    ASSERT_TRUE(WaitUntil([&] { return !quits.empty() && std::filesystem::exists(Marker()); }));
    ASSERT_TRUE(WaitForRunEnd());
    EXPECT_EQ(StatusText(), "Обновление 2.0.1 запущено — программа закрывается.");
    EXPECT_EQ(StatusColor(), kOk);
    // One shutdown with 0, from the UI thread's queue rather than the download's thread.
    EXPECT_EQ(quits, std::vector<int>{0});
    EXPECT_TRUE(quitOnUiThread);

    // The verified file itself was started, silently, and no partial file is left.
    EXPECT_EQ(ReadFile(Marker()), "/SILENT\n/SUPPRESSMSGBOXES\n/NORESTART\n/CLOSEAPPLICATIONS\n");
    // The started file has the same bytes as the served installer.
    EXPECT_EQ(ReadFile(Installed()), ReadFile(installer));
    EXPECT_FALSE(std::filesystem::exists(TmpDir() / "Hollowmere-Setup-2.0.1.exe.part"));
    EXPECT_EQ(Requests(), (std::vector<std::string>{"GET /Hollowmere/latest.json", "GET /files/setup.exe"}));
    // Only the offer is logged; the successful start adds no log line and no telemetry.
    EXPECT_EQ(LogLines(), std::vector<std::string>{kOffered});
    EXPECT_EQ(Telemetry(), std::vector<std::string>{});
}

TEST_F(UpdateCommandTest, FailedDownloadIsReportedInRedAndStartsNothing) {
    const struct {
        const char* what;
        std::optional<std::string> md5;  // nullopt: the manifest has none
        bool served;                     // the stand-in has the installer
        std::string failure;
        bool downloaded;
    } cases[] = {
        {"digest mismatch", "00000000000000000000000000000000", true,
         "Файл обновления повреждён при скачивании (не сошёлся MD5). Попробуйте ещё раз.", true},
        {"no digest in the manifest", std::nullopt, true, std::string(HmUpdate::kNoDigest), false},
        {"empty digest", "", true, std::string(HmUpdate::kNoDigest), false},
        {"no installer at the address", "00000000000000000000000000000000", false,
         "Не удалось скачать обновление: HTTP 404", true},
    };
    // The digest is discarded: no case gives the real one, so the check can never pass.
    WriteInstaller();
    Open();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        standIn.Clear();
        if (c.served) standIn.SetDefault("GET", kInstaller, StandInAnswer::File(installer));
        standIn.Enqueue("GET", kManifest, StandInAnswer::Json(Manifest("2.0.1", InstallerUrl(), c.md5)));
        // Snapshots, so Since() compares this case's additions alone.
        const std::size_t lines = LogLines().size();
        const std::size_t entries = HmTelemetry::Queue().size();

        ConfirmDialog* dialog = ClickAndWaitForQuestion();
        ASSERT_NE(dialog, nullptr);
        Click(ControlOf<QPushButton>(dialog, "BtnYes"));
        ASSERT_TRUE(WaitForRunEnd());

        EXPECT_EQ(StatusText().toStdString(), c.failure);
        EXPECT_EQ(StatusColor(), kError);
        EXPECT_EQ(Since(LogLines(), lines),
                  (std::vector<std::string>{kOffered, "обновление не удалось: " + c.failure}));
        EXPECT_EQ(Since(Telemetry(), entries),
                  std::vector<std::string>{"error|error||обновление не удалось: " + c.failure});
        std::vector<std::string> requests{"GET /Hollowmere/latest.json"};
        // With no digest or an empty one the download is never requested, so the digest is checked
        // before downloading.
        if (c.downloaded) requests.push_back("GET /files/setup.exe");
        EXPECT_EQ(Requests(), requests);
        // Nothing was put in place to start, nothing started, and the program goes on.
        EXPECT_FALSE(std::filesystem::exists(Installed()));
        EXPECT_FALSE(std::filesystem::exists(Marker()));
        EXPECT_TRUE(quits.empty());
        // Moves past the telemetry's repeat window so the next case's identical error is queued
        // again.
        clock->Advance(4s);
    }
}

TEST_F(UpdateCommandTest, RefusedWhileALongCommandRuns) {
    StoreCabinets({Cabinet("Рондиса", "token-a")});
    // A held card-list answer keeps Find running, and the window busy, until it is released.
    standIn.Enqueue("POST", "/content/v2/get/cards/list", StandInAnswer::Held(200, R"({"cards":[]})"));
    Open();

    Click(Button("BtnFind"));
    ASSERT_TRUE(standIn.WaitForRequests(1));
    Settle();
    ASSERT_TRUE(window->IsBusy());
    const QString findStatus = StatusText();
    const QColor findColor = StatusColor();

    Click(Button("BtnUpdate"));
    Settle();
    // The click is ignored outright: status, colour and button are unchanged, no manifest is
    // requested, nothing is logged.
    EXPECT_EQ(StatusText(), findStatus);
    EXPECT_EQ(StatusColor(), findColor);
    EXPECT_TRUE(Button("BtnUpdate")->isEnabled());
    EXPECT_EQ(standIn.Requests("GET", kManifest).size(), 0u);
    EXPECT_EQ(LogLines(), std::vector<std::string>{});
    EXPECT_EQ(Telemetry(), std::vector<std::string>{});

    // Once the command has ended, the button works again.
    standIn.ReleaseHeld();
    // Wait for Find to end; the same button must then run a normal check.
    ASSERT_TRUE(WaitUntil([&] { return !window->IsBusy(); }));
    Settle();
    Click(Button("BtnUpdate"));
    ASSERT_TRUE(WaitForRunEnd());
    EXPECT_EQ(StatusText(), kNoUpdate);
    // Exactly one manifest request: the refused click earlier sent none.
    EXPECT_EQ(standIn.Requests("GET", kManifest).size(), 1u);
}

}  // namespace
}  // namespace hm::test
