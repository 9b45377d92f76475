// The cabinet row's commands: adding a cabinet through its dialog and the marketplace's token check,
// editing it (names, tokens and the data folder that follows the token), deleting it after the
// question, and what a cabinets file that cannot be written leaves behind.
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QThreadPool>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "WindowFixture.h"
#include "common/FileIo.h"
#include "matching/HmFindCache.h"
#include "platform/Platform.h"
#include "platform/TokenForm.h"
#include "reporting/HmLog.h"
#include "storage/HmStore.h"
#include "ui/dialogs/CabinetDialog.h"
#include "ui/dialogs/ConfirmDialog.h"
#include "ui/grid/RowsModel.h"
#include "ui/window/ShownText.h"

namespace hm::test {
namespace {

constexpr const char* kSellerInfo = "/api/v1/seller-info";
constexpr const char* kSeller = R"({"name":"ИП Иванов","tin":"772800000000"})";
constexpr const char* kNoCabinets = "Кабинетов нет. Нажмите «Добавить» — введите название и токен WB.";
constexpr const char* kChecking = "Проверяю токен в WB…";
constexpr const char* kNotConfirmed =
    "WB не подтвердил токен. Проверьте, что он скопирован целиком и не истёк.";
// Off while the cabinets file changes: no other command may start meanwhile.
constexpr const char* kChangeButtons[] = {"BtnAddCab", "BtnEditCab", "BtnDelCab",
                                          "BtnFind",   "BtnAdd",     "BtnCollect"};

class CabinetCommandsTest : public WindowTest {
protected:
    CabinetDialog* OpenCabinetDialog(QPushButton* button) {
        Click(button);
        return WaitForDialog<CabinetDialog>();
    }
    ConfirmDialog* OpenDeleteQuestion() {
        Click(Button("BtnDelCab"));
        return WaitForDialog<ConfirmDialog>();
    }
    // Asks to delete the current cabinet and answers "Удалить"; false when the question never closed.
    bool DeleteWithYes() {
        ConfirmDialog* question = OpenDeleteQuestion();
        if (!question) return false;
        const QPointer<ConfirmDialog> alive(question);
        Click(ControlOf<QPushButton>(question, "BtnYes"));
        const bool closed = WaitUntil([&] { return !alive || !alive->isVisible(); });
        return closed && ChangeEnded();
    }

    // The window's posted steps, while a cabinet change waits for the lock: not Settle(), which waits for
    // the save thread, and the change runs there.
    static void RunPostedSteps() {
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    }

    // Waits until the cabinet change that a dialog's answer started has ended (it runs off the UI thread)
    // and the window has shown its outcome.
    bool ChangeEnded() {
        const bool ended = WaitUntil([&] { return !window->IsBusy(); });
        Settle();
        return ended;
    }

    static void Type(QLineEdit* box, const QString& text) {
        box->clear();
        TypeText(box, text);
    }

    // Presses "Сохранить" and waits until the dialog has closed and the window has handled its answer.
    bool SaveAndWaitClosed(CabinetDialog* dialog) {
        const QPointer<CabinetDialog> alive(dialog);
        Click(ControlOf<QPushButton>(dialog, "BtnSave"));
        const bool closed = WaitUntil([&] { return !alive || !alive->isVisible(); });
        return closed && ChangeEnded();
    }

    // Lets every background step of the window end, and runs what they posted back.
    static void WaitForBackground() {
        ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(10000));
        Settle();
    }

    void AnswerSeller(const std::string& body) {
        standIn.Enqueue("GET", kSellerInfo, StandInAnswer::Json(body));
    }
    std::size_t SellerRequests() const { return standIn.Requests("GET", kSellerInfo).size(); }

    // Gives the cabinet a data folder with a database holding the text. A real one: the cabinet row
    // tells a file that does not open as a database from one that does.
    static void MakeDataFolder(const std::string& id, const std::string& content) {
        HmCabinet c;
        c.Id = id;
        std::filesystem::create_directories(HmStore::DataDirFor(c));
        SQLite::Database db(FileIo::PathText(HmStore::DbPathFor(c)),
                            SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        db.exec("CREATE TABLE note (text TEXT)");
        SQLite::Statement insert(db, "INSERT INTO note VALUES (?)");
        insert.bind(1, content);
        insert.exec();
    }
    static std::optional<std::string> DataFolderDb(const std::string& id) {
        HmCabinet c;
        c.Id = id;
        if (!std::filesystem::exists(HmStore::DbPathFor(c))) return std::nullopt;
        SQLite::Database db(FileIo::PathText(HmStore::DbPathFor(c)), SQLite::OPEN_READONLY);
        return db.execAndGet("SELECT text FROM note").getString();
    }
    static bool DataFolderExists(const HmCabinet& c) {
        return std::filesystem::exists(HmStore::DataDirFor(c));
    }

    static std::vector<std::string> StoredIds() {
        std::vector<std::string> ids;
        for (const HmCabinet& c : HmStore::Load())
            ids.push_back(c.Id);
        return ids;
    }
};

// ---- adding

TEST_F(CabinetCommandsTest, AddingChecksTheTrimmedTokenAndNamesTheCabinet) {
    const struct {
        const char* what;
        QString typedName;
        QString typedToken;
        std::string answer;
        std::string token;  // as stored: trimmed
        std::string name;   // empty: the cabinet's id
        std::string inn;
    } cases[] = {
        {"typed name, blanks around both", "  Рондиса  ", "   tok-1  ", kSeller, "tok-1", "Рондиса",
         "772800000000"},
        {"no name: the seller's", "", "tok-2", kSeller, "tok-2", "ИП Иванов", "772800000000"},
        {"no name, only a tax number: the id", "   ", "tok-3", R"({"tin":"500100732259"})", "tok-3", "",
         "500100732259"},
        {"only a seller name: no tax number", "Склад", "tok-4", R"({"name":"ИП Петров"})", "tok-4", "Склад",
         ""},
    };
    OpenWindow();
    ASSERT_EQ(StatusText(), kNoCabinets);

    std::size_t stored = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string id = HmStore::IdFor(c.token);
        const std::string name = c.name.empty() ? id : c.name;
        standIn.Enqueue("GET", kSellerInfo, StandInAnswer::Held(200, c.answer));
        const std::size_t requestsBefore = SellerRequests();

        CabinetDialog* dialog = OpenCabinetDialog(Button("BtnAddCab"));
        ASSERT_NE(dialog, nullptr);
        Type(ControlOf<QLineEdit>(dialog, "NameBox"), c.typedName);
        Type(ControlOf<QLineEdit>(dialog, "TokenBox"), c.typedToken);
        Click(ControlOf<QPushButton>(dialog, "BtnSave"));

        // The check runs: both buttons wait, the boxes stay editable, the hint says so in grey.
        ASSERT_TRUE(WaitUntil([&] { return SellerRequests() == requestsBefore + 1; }));
        Settle();
        EXPECT_FALSE(ControlOf<QPushButton>(dialog, "BtnSave")->isEnabled());
        EXPECT_FALSE(ControlOf<QPushButton>(dialog, "BtnCancel")->isEnabled());
        EXPECT_TRUE(ControlOf<QLineEdit>(dialog, "NameBox")->isEnabled() &&
                    !ControlOf<QLineEdit>(dialog, "NameBox")->isReadOnly());
        EXPECT_TRUE(ControlOf<QLineEdit>(dialog, "TokenBox")->isEnabled() &&
                    !ControlOf<QLineEdit>(dialog, "TokenBox")->isReadOnly());
        EXPECT_EQ(ControlOf<QLabel>(dialog, "Hint")->text(), kChecking);
        EXPECT_EQ(TextColorOf(ControlOf<QLabel>(dialog, "Hint")), kHintBusy);
        EXPECT_EQ(HmStore::Load().size(), stored);

        const QPointer<CabinetDialog> alive(dialog);
        standIn.ReleaseHeld();
        ASSERT_TRUE(WaitUntil([&] { return !alive || !alive->isVisible(); }));
        ASSERT_TRUE(ChangeEnded());

        const std::vector<HmCabinet> file = HmStore::Load();
        ASSERT_EQ(file.size(), ++stored);
        const HmCabinet& added = file.back();
        EXPECT_EQ(added.Token, c.token);
        EXPECT_EQ(added.Id, id);
        EXPECT_EQ(added.Name, name);
        EXPECT_EQ(added.Inn, c.inn);

        EXPECT_EQ(Control<QComboBox>("CabBox")->count(), static_cast<int>(stored));
        EXPECT_EQ(Control<QComboBox>("CabBox")->currentIndex(), static_cast<int>(stored) - 1);
        EXPECT_EQ(Control<QComboBox>("CabBox")->currentText().toStdString(), name);
        ASSERT_TRUE(Session().CurrentCabinet());
        EXPECT_EQ(Session().CurrentCabinet()->Id, id);
        EXPECT_EQ(StatusText(), QString::fromStdString("Кабинет «" + name + "» добавлен в базу Hollowmere."));
        EXPECT_EQ(StatusColor(), kOk);
        EXPECT_EQ(
            Control<QLabel>("CabInfo")->text(),
            QString::fromStdString((c.inn.empty() ? "ИНН не указан" : "ИНН " + c.inn) + " · база: нет"));
        for (QPushButton* b :
             {Button("BtnFind"), Button("BtnAdd"), Button("BtnEditCab"), Button("BtnDelCab")})
            EXPECT_TRUE(b->isEnabled()) << b->objectName().toStdString();
    }
}

// Every refusal keeps the dialog open with the reason in red and both buttons usable; the user may
// correct the input and save again, or cancel, which changes nothing.
TEST_F(CabinetCommandsTest, RefusedInputKeepsTheDialogOpenAndStoresNothing) {
    const HmCabinet a = Cabinet("Рондиса", "tok-a", "7700000000");
    const HmCabinet b = Cabinet("Склад", "tok-b");
    const struct {
        const char* what;
        bool edit;  // edit the selected cabinet A, else add one
        QString typedToken;
        std::optional<StandInAnswer> answer;  // the marketplace is asked only with one
        const char* hint;
    } cases[] = {
        {"empty token", false, "   ", std::nullopt, "Вставьте токен WB."},
        {"another cabinet's token", false, "  tok-b ", std::nullopt, "Такой кабинет уже есть в базе."},
        {"WB confirms nothing", false, "tok-new", StandInAnswer::Json("{}"), kNotConfirmed},
        {"WB refuses the token", false, "tok-new", StandInAnswer::Status(401, R"({"title":"unauthorized"})"),
         kNotConfirmed},
        {"editing: token cleared", true, "", std::nullopt, "Вставьте токен WB."},
        {"editing: another cabinet's token", true, "tok-b", std::nullopt, "Такой кабинет уже есть в базе."},
        {"editing: WB confirms nothing", true, "tok-new", StandInAnswer::Json(R"({"name":"","tin":""})"),
         kNotConfirmed},
    };
    StoreCabinets({a, b});
    OpenWindow();
    const QString status = StatusText();

    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t requestsBefore = SellerRequests();
        if (c.answer) standIn.Enqueue("GET", kSellerInfo, *c.answer);

        CabinetDialog* dialog = OpenCabinetDialog(c.edit ? Button("BtnEditCab") : Button("BtnAddCab"));
        ASSERT_NE(dialog, nullptr);
        Type(ControlOf<QLineEdit>(dialog, "NameBox"), "Новый");
        Type(ControlOf<QLineEdit>(dialog, "TokenBox"), c.typedToken);
        Click(ControlOf<QPushButton>(dialog, "BtnSave"));
        ASSERT_TRUE(WaitUntil([&] {
            return ControlOf<QLabel>(dialog, "Hint")->text() == c.hint &&
                   ControlOf<QPushButton>(dialog, "BtnSave")->isEnabled();
        })) << ControlOf<QLabel>(dialog, "Hint")->text().toStdString();

        EXPECT_EQ(SellerRequests(), requestsBefore + (c.answer ? 1 : 0));
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_FALSE(dialog->Result());
        EXPECT_EQ(TextColorOf(ControlOf<QLabel>(dialog, "Hint")), kHintError);
        EXPECT_TRUE(ControlOf<QPushButton>(dialog, "BtnCancel")->isEnabled());
        // The dialog keeps its width and grows to show the whole reason.
        EXPECT_EQ(dialog->width(), CabinetDialog::kWidth);
        EXPECT_GE(
            ControlOf<QLabel>(dialog, "Hint")->height(),
            ControlOf<QLabel>(dialog, "Hint")->heightForWidth(ControlOf<QLabel>(dialog, "Hint")->width()));

        const QPointer<CabinetDialog> alive(dialog);
        Click(ControlOf<QPushButton>(dialog, "BtnCancel"));
        ASSERT_TRUE(WaitUntil([&] { return !alive || !alive->isVisible(); }));
        Settle();
        EXPECT_EQ(StoredIds(), (std::vector<std::string>{a.Id, b.Id}));
        EXPECT_EQ(Session().CurrentCabinet()->Id, a.Id);
        EXPECT_EQ(StatusText(), status);
    }

    // Saving again after a refusal starts afresh.
    standIn.Enqueue("GET", kSellerInfo, StandInAnswer::Json("{}"));
    AnswerSeller(kSeller);
    CabinetDialog* dialog = OpenCabinetDialog(Button("BtnAddCab"));
    ASSERT_NE(dialog, nullptr);
    Type(ControlOf<QLineEdit>(dialog, "TokenBox"), "tok-new");
    Click(ControlOf<QPushButton>(dialog, "BtnSave"));
    ASSERT_TRUE(WaitUntil([&] {
        return ControlOf<QLabel>(dialog, "Hint")->text() == kNotConfirmed &&
               ControlOf<QPushButton>(dialog, "BtnSave")->isEnabled();
    }));
    ASSERT_TRUE(SaveAndWaitClosed(dialog));
    EXPECT_EQ(StoredIds(), (std::vector<std::string>{a.Id, b.Id, HmStore::IdFor("tok-new")}));
    EXPECT_EQ(StatusText(), "Кабинет «ИП Иванов» добавлен в базу Hollowmere.");
}

// The dialog does not stop the user from closing it by its frame while the token is checked; the
// answer that comes afterwards must change nothing, whether the dialog still exists or not.
TEST_F(CabinetCommandsTest, ClosingTheDialogDuringTheCheckIgnoresTheLateAnswer) {
    OpenWindow();

    // Through the add command: the window discards the closed dialog.
    standIn.Enqueue("GET", kSellerInfo, StandInAnswer::Held(200, kSeller));
    CabinetDialog* dialog = OpenCabinetDialog(Button("BtnAddCab"));
    ASSERT_NE(dialog, nullptr);
    Type(ControlOf<QLineEdit>(dialog, "TokenBox"), "tok-late");
    Click(ControlOf<QPushButton>(dialog, "BtnSave"));
    ASSERT_TRUE(WaitUntil([&] { return SellerRequests() == 1; }));
    const QPointer<CabinetDialog> alive(dialog);
    dialog->close();
    ASSERT_TRUE(WaitUntil([&] { return alive.isNull(); }));
    standIn.ReleaseHeld();
    WaitForBackground();
    EXPECT_TRUE(HmStore::Load().empty());
    EXPECT_EQ(Control<QComboBox>("CabBox")->count(), 0);
    EXPECT_EQ(StatusText(), kNoCabinets);
    EXPECT_EQ(StatusColor(), kNeutral);

    // A dialog that outlives its closing keeps no result and its hint.
    standIn.Enqueue("GET", kSellerInfo, StandInAnswer::Held(200, kSeller));
    CabinetDialog kept(window.get(), std::nullopt);
    kept.open();
    Type(ControlOf<QLineEdit>(&kept, "TokenBox"), "tok-late");
    Click(ControlOf<QPushButton>(&kept, "BtnSave"));
    ASSERT_TRUE(WaitUntil([&] { return SellerRequests() == 2; }));
    kept.close();
    standIn.ReleaseHeld();
    WaitForBackground();
    EXPECT_FALSE(kept.isVisible());
    EXPECT_EQ(kept.result(), QDialog::Rejected);
    EXPECT_FALSE(kept.Result());
    EXPECT_EQ(ControlOf<QLabel>(&kept, "Hint")->text(), kChecking);
    EXPECT_TRUE(HmStore::Load().empty());

    // The next add is not disturbed by either.
    AnswerSeller(kSeller);
    dialog = OpenCabinetDialog(Button("BtnAddCab"));
    ASSERT_NE(dialog, nullptr);
    Type(ControlOf<QLineEdit>(dialog, "TokenBox"), "tok-next");
    ASSERT_TRUE(SaveAndWaitClosed(dialog));
    EXPECT_EQ(StoredIds(), std::vector<std::string>{HmStore::IdFor("tok-next")});
}

// ---- editing

TEST_F(CabinetCommandsTest, EditingOnlyTheNameAsksNothingAndKeepsTheIdAndData) {
    const HmCabinet a = Cabinet("Рондиса", "tok-a", "7700000000");
    const HmCabinet b = Cabinet("Склад", "tok-b");
    const struct {
        const char* what;
        QString typedName;
        std::string name;  // empty: the cabinet's id
    } cases[] = {
        {"renamed, blanks around", "  Рондиса Опт ", "Рондиса Опт"},
        {"name cleared", "  ", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(HmStore::Dir());
        StoreCabinets({a, b});
        MakeDataFolder(a.Id, "база A");
        OpenWindow();
        ASSERT_EQ(Session().CurrentCabinet()->Id, a.Id);

        CabinetDialog* dialog = OpenCabinetDialog(Button("BtnEditCab"));
        ASSERT_NE(dialog, nullptr);
        const QString hint = ControlOf<QLabel>(dialog, "Hint")->text();
        QString hintAtClose;
        QObject::connect(dialog, &QDialog::finished, dialog,
                         [&] { hintAtClose = ControlOf<QLabel>(dialog, "Hint")->text(); });
        Type(ControlOf<QLineEdit>(dialog, "NameBox"), c.typedName);
        ASSERT_TRUE(SaveAndWaitClosed(dialog));

        EXPECT_EQ(SellerRequests(), 0u);
        EXPECT_EQ(hintAtClose, hint);
        const std::string name = c.name.empty() ? a.Id : c.name;
        // The edited cabinet moves to the end of the file.
        const std::vector<HmCabinet> file = HmStore::Load();
        ASSERT_EQ(file.size(), 2u);
        EXPECT_EQ(file[0].Id, b.Id);
        EXPECT_EQ(file[1].Id, a.Id);
        EXPECT_EQ(file[1].Name, name);
        EXPECT_EQ(file[1].Token, a.Token);
        EXPECT_EQ(file[1].Inn, a.Inn);
        EXPECT_EQ(DataFolderDb(a.Id), "база A");

        EXPECT_EQ(Control<QComboBox>("CabBox")->currentIndex(), 1);
        EXPECT_EQ(Session().CurrentCabinet()->Id, a.Id);
        EXPECT_EQ(Control<QLabel>("CabInfo")->text(), "ИНН 7700000000 · база: есть");
        EXPECT_EQ(StatusText(), QString::fromStdString("Кабинет «" + name + "» сохранён."));
        EXPECT_EQ(StatusColor(), kOk);
        window.reset();
    }
}

// A new token gives a new id; the data folder follows it unless the new id has a folder already, and
// the tax number is the one the marketplace gives for the new token.
TEST_F(CabinetCommandsTest, EditingTheTokenMovesTheDataFolderUnlessTheTargetExists) {
    const HmCabinet a = Cabinet("Рондиса", "tok-a", "7700000000");
    const std::string newId = HmStore::IdFor("tok-new");
    const struct {
        const char* what;
        bool targetExists;
        std::string answer;
        std::string inn;
    } cases[] = {
        {"folder moves", false, kSeller, "772800000000"},
        {"new id's folder exists", true, kSeller, "772800000000"},
        {"seller name only", false, R"({"name":"ИП Иванов"})", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(HmStore::Dir());
        StoreCabinets({a});
        MakeDataFolder(a.Id, "база старого токена");
        if (c.targetExists) MakeDataFolder(newId, "база нового токена");
        AnswerSeller(c.answer);
        OpenWindow();

        CabinetDialog* dialog = OpenCabinetDialog(Button("BtnEditCab"));
        ASSERT_NE(dialog, nullptr);
        Type(ControlOf<QLineEdit>(dialog, "TokenBox"), "  tok-new  ");
        ASSERT_TRUE(SaveAndWaitClosed(dialog));

        const std::vector<HmCabinet> file = HmStore::Load();
        ASSERT_EQ(file.size(), 1u);
        EXPECT_EQ(file[0].Id, newId);
        EXPECT_EQ(file[0].Token, "tok-new");
        EXPECT_EQ(file[0].Name, "Рондиса");
        EXPECT_EQ(file[0].Inn, c.inn);
        if (c.targetExists) {
            EXPECT_EQ(DataFolderDb(a.Id), "база старого токена");
            EXPECT_EQ(DataFolderDb(newId), "база нового токена");
        } else {
            EXPECT_FALSE(DataFolderExists(a));
            EXPECT_EQ(DataFolderDb(newId), "база старого токена");
        }
        EXPECT_EQ(Session().CurrentCabinet()->Id, newId);
        EXPECT_EQ(
            Control<QLabel>("CabInfo")->text(),
            QString::fromStdString((c.inn.empty() ? "ИНН не указан" : "ИНН " + c.inn) + " · база: есть"));
        EXPECT_EQ(StatusText(), "Кабинет «Рондиса» сохранён.");
        EXPECT_EQ(StatusColor(), kOk);
        window.reset();
    }
}

// The box selects the first cabinet of the saved name: an edited cabinet has moved to the end, so its
// namesake before it is chosen, and a new cabinet with an old name selects the old one.
TEST_F(CabinetCommandsTest, NamesakesSelectTheEarlierCabinetAfterASave) {
    const HmCabinet first = Cabinet("Тёзка", "tok-1");
    const HmCabinet second = Cabinet("Тёзка", "tok-2");
    const HmCabinet other = Cabinet("Другой", "tok-3");
    StoreCabinets({first, second, other});
    OpenWindow();
    ASSERT_EQ(Session().CurrentCabinet()->Id, first.Id);

    CabinetDialog* dialog = OpenCabinetDialog(Button("BtnEditCab"));
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(SaveAndWaitClosed(dialog));
    EXPECT_EQ(StoredIds(), (std::vector<std::string>{second.Id, other.Id, first.Id}));
    EXPECT_EQ(Control<QComboBox>("CabBox")->currentIndex(), 0);
    EXPECT_EQ(Session().CurrentCabinet()->Id, second.Id);

    Control<QComboBox>("CabBox")->setCurrentIndex(2);
    Settle();
    ASSERT_EQ(Session().CurrentCabinet()->Id, first.Id);
    dialog = OpenCabinetDialog(Button("BtnEditCab"));
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(SaveAndWaitClosed(dialog));
    EXPECT_EQ(StoredIds(), (std::vector<std::string>{second.Id, other.Id, first.Id}));
    EXPECT_EQ(Session().CurrentCabinet()->Id, second.Id);
    EXPECT_EQ(StatusText(), "Кабинет «Тёзка» сохранён.");

    AnswerSeller(kSeller);
    dialog = OpenCabinetDialog(Button("BtnAddCab"));
    ASSERT_NE(dialog, nullptr);
    Type(ControlOf<QLineEdit>(dialog, "NameBox"), "Тёзка");
    Type(ControlOf<QLineEdit>(dialog, "TokenBox"), "tok-4");
    ASSERT_TRUE(SaveAndWaitClosed(dialog));
    EXPECT_EQ(StoredIds().back(), HmStore::IdFor("tok-4"));
    EXPECT_EQ(Session().CurrentCabinet()->Id, second.Id);
    EXPECT_EQ(StatusText(), "Кабинет «Тёзка» добавлен в базу Hollowmere.");
}

// ---- deleting

TEST_F(CabinetCommandsTest, DeletingAsksFirstAndOnlyYesDeletes) {
    const HmCabinet a = Cabinet("Рондиса", "tok-a", "7700000000");
    const HmCabinet b = Cabinet("Склад", "tok-b");
    enum class Answer { Yes, No, Close, Enter };
    const struct {
        const char* what;
        Answer answer;
    } cases[] = {
        {"confirmed", Answer::Yes},
        {"Отмена", Answer::No},
        {"closed by the frame", Answer::Close},
        {"a stray Enter", Answer::Enter},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(HmStore::Dir());
        StoreCabinets({a, b});
        MakeDataFolder(a.Id, "база A");
        StoreFindResult(a, {{"2000000000011", {"04600000000011"}}});
        OpenWindow();
        ASSERT_EQ(Session().CurrentCabinet()->Id, a.Id);
        const QString status = StatusText();

        ConfirmDialog* question = OpenDeleteQuestion();
        ASSERT_NE(question, nullptr);
        EXPECT_EQ(question->windowTitle(), "Удаление кабинета");
        EXPECT_EQ(
            ControlOf<QLabel>(question, "Msg")->text(),
            "Удалить кабинет «Рондиса»?\n\nВместе с ним удалится собранная лента и архив этого кабинета. "
            "Их можно собрать заново кнопкой «Собрать ленту и архив».");
        EXPECT_EQ(ControlOf<QPushButton>(question, "BtnYes")->text(), "Удалить");
        EXPECT_EQ(ControlOf<QPushButton>(question, "BtnNo")->text(), "Отмена");
        const QPointer<ConfirmDialog> alive(question);
        switch (c.answer) {
            case Answer::Yes:
                Click(ControlOf<QPushButton>(question, "BtnYes"));
                break;
            case Answer::No:
                Click(ControlOf<QPushButton>(question, "BtnNo"));
                break;
            case Answer::Close:
                question->close();
                break;
            case Answer::Enter:
                QTest::keyClick(question, Qt::Key_Return);
                break;
        }
        ASSERT_TRUE(WaitUntil([&] { return !alive || !alive->isVisible(); }));
        ASSERT_TRUE(ChangeEnded());

        if (c.answer == Answer::Yes) {
            EXPECT_EQ(StoredIds(), std::vector<std::string>{b.Id});
            EXPECT_FALSE(DataFolderExists(a));
            EXPECT_EQ(Control<QComboBox>("CabBox")->count(), 1);
            EXPECT_EQ(Session().CurrentCabinet()->Id, b.Id);
            EXPECT_EQ(Session().GridRows()->size(), 0);
            EXPECT_EQ(Control<QLabel>("CabInfo")->text(), "ИНН не указан · база: нет");
            EXPECT_EQ(StatusText(), "Кабинет «Рондиса» удалён.");
            EXPECT_EQ(StatusColor(), kOk);
        } else {
            EXPECT_EQ(StoredIds(), (std::vector<std::string>{a.Id, b.Id}));
            EXPECT_EQ(DataFolderDb(a.Id), "база A");
            EXPECT_EQ(Control<QComboBox>("CabBox")->count(), 2);
            EXPECT_EQ(Session().CurrentCabinet()->Id, a.Id);
            EXPECT_EQ(Session().GridRows()->size(), 1);
            EXPECT_EQ(StatusText(), status);
        }
        window.reset();
    }
}

TEST_F(CabinetCommandsTest, DeletingTheLastCabinetLeavesTheEmptyState) {
    const HmCabinet a = Cabinet("Рондиса", "tok-a", "7700000000");
    StoreCabinets({a});
    MakeDataFolder(a.Id, "база A");
    OpenWindow();

    ASSERT_TRUE(DeleteWithYes());

    EXPECT_TRUE(HmStore::Load().empty());
    EXPECT_FALSE(DataFolderExists(a));
    EXPECT_FALSE(Session().CurrentCabinet());
    EXPECT_EQ(Control<QComboBox>("CabBox")->count(), 0);
    EXPECT_EQ(Control<QLabel>("CabInfo")->text(), "");
    EXPECT_EQ(Control<QLabel>("ReportInfo")->text(), "");
    for (QPushButton* b : {Button("BtnFind"), Button("BtnAdd"), Button("BtnEditCab"), Button("BtnDelCab")})
        EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
    EXPECT_TRUE(Button("BtnAddCab")->isEnabled());
    // The deletion's report is the last word, after the empty state's request for a cabinet.
    EXPECT_EQ(StatusText(), "Кабинет «Рондиса» удалён.");
    EXPECT_EQ(StatusColor(), kOk);
}

// ---- a damaged cabinets file

// The window shows the cabinets before the damage; its first save keeps the damaged file beside the new
// one and names the copy in the operation log.
TEST_F(CabinetCommandsTest, TheFirstSaveAfterADamagedFileKeepsItAndSaysSoInTheLog) {
    const std::string damaged =
        R"([{"name":"Рондиса","token":"tok-a"},{"name":"Склад","token":"tok-b","inn":7700000000}])";
    std::filesystem::create_directories(HmStore::Dir());
    WriteFile(HmStore::CabinetsPath(), damaged);
    OpenWindow();
    ASSERT_EQ(Control<QComboBox>("CabBox")->count(), 1);
    EXPECT_EQ(StatusText(),
              "cabinets.json прочитан не целиком, не показаны кабинеты: «Склад». Файл будет "
              "сохранён рядом при первом изменении списка.");
    EXPECT_EQ(StatusColor(), kError);

    ASSERT_TRUE(DeleteWithYes());

    EXPECT_EQ(StatusText(), "Кабинет «Рондиса» удалён.");
    EXPECT_EQ(ReadFile(HmStore::CabinetsPath()), "[]");
    std::vector<std::filesystem::path> kept;
    for (const auto& e : std::filesystem::directory_iterator(HmStore::Dir()))
        if (e.path().filename().string().starts_with("cabinets.json.damaged-")) kept.push_back(e.path());
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(ReadFile(kept[0]), damaged);
    const std::string log = ReadFile(HmLog::Path());
    EXPECT_TRUE(log.ends_with(" cabinets.json прочитан не целиком: перед записью прежний файл сохранён как " +
                              kept[0].filename().string() + "\r\n"))
        << log;
}

// ---- a cabinets file that cannot be written

// A folder in the place of the cabinets file: no file can replace it, not even for the superuser.
TEST_F(CabinetCommandsTest, AFailedWriteKeepsTheWindowAsItWasAndSaysSoInRed) {
    const HmCabinet a = Cabinet("Рондиса", "tok-a", "7700000000");
    const HmCabinet b = Cabinet("Склад", "tok-b");
    enum class Command { Add, Edit, EditToken, Delete };
    const struct {
        const char* what;
        Command command;
        const char* failure;  // the program's words before the file and the cause
    } cases[] = {
        {"add", Command::Add, "Не удалось сохранить кабинеты: не записан файл "},
        {"edit", Command::Edit, "Не удалось сохранить кабинеты: не записан файл "},
        {"edit with a new token", Command::EditToken, "Не удалось сохранить кабинеты: не записан файл "},
        {"delete", Command::Delete, "Не удалось удалить кабинет: не записан файл "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(HmStore::Dir());
        StoreCabinets({a, b});
        MakeDataFolder(a.Id, "база A");
        StoreFindResult(a, {{"2000000000011", {"04600000000011"}}, {"2000000000028", {"04600000000028"}}});
        OpenWindow();
        ASSERT_EQ(Session().GridRows()->size(), 2);
        std::filesystem::remove(HmStore::CabinetsPath());
        std::filesystem::create_directories(HmStore::CabinetsPath());
        WriteFile(HmStore::CabinetsPath() / "keep", "x");

        QPointer<QDialog> dialog;
        if (c.command == Command::Delete) {
            ConfirmDialog* d = OpenDeleteQuestion();
            ASSERT_NE(d, nullptr);
            dialog = d;
            Click(ControlOf<QPushButton>(d, "BtnYes"));
        } else {
            // A new token is checked with the marketplace first; a new name alone is not.
            const bool newToken = c.command != Command::Edit;
            if (newToken) AnswerSeller(kSeller);
            CabinetDialog* d =
                OpenCabinetDialog(c.command == Command::Add ? Button("BtnAddCab") : Button("BtnEditCab"));
            ASSERT_NE(d, nullptr);
            if (newToken)
                Type(ControlOf<QLineEdit>(d, "TokenBox"), "tok-new");
            else
                Type(ControlOf<QLineEdit>(d, "NameBox"), "Рондиса Опт");
            dialog = d;
            Click(ControlOf<QPushButton>(d, "BtnSave"));
        }
        ASSERT_TRUE(WaitUntil([&] { return !dialog || !dialog->isVisible(); }));
        ASSERT_TRUE(ChangeEnded());

        EXPECT_EQ(StatusColor(), kError);
        // The file the user knows and the cause in the program's words, never a temporary twin.
        const std::string status = StatusText().toStdString();
        EXPECT_TRUE(status.starts_with(c.failure + FileIo::PathText(HmStore::CabinetsPath()) + ": "))
            << status;
        EXPECT_EQ(status.find(".tmp"), std::string::npos) << status;
        EXPECT_FALSE(status.ends_with(": ")) << status;
        EXPECT_EQ(Session().Cabinets().size(), 2u);
        EXPECT_EQ(Control<QComboBox>("CabBox")->count(), 2);
        EXPECT_EQ(Control<QComboBox>("CabBox")->currentIndex(), 0);
        ASSERT_TRUE(Session().CurrentCabinet());
        EXPECT_EQ(Session().CurrentCabinet()->Id, a.Id);
        EXPECT_EQ(Session().CurrentCabinet()->Name, "Рондиса");
        EXPECT_EQ(Session().GridRows()->size(), 2);
        // A new token's folder move is undone with the failed write: the file still names the old id.
        EXPECT_EQ(DataFolderDb(a.Id), "база A");
        EXPECT_FALSE(DataFolderDb(HmStore::IdFor("tok-new")));
        EXPECT_TRUE(std::filesystem::is_directory(HmStore::CabinetsPath()));
        window.reset();
    }
}

// With no cabinet yet, a first add that cannot be written leaves the commands on a cabinet off: the
// change switched off only what was on, and only that comes back.
TEST_F(CabinetCommandsTest, AFailedFirstAddLeavesTheCommandsOnACabinetOff) {
    OpenWindow();
    std::filesystem::create_directories(HmStore::CabinetsPath());
    WriteFile(HmStore::CabinetsPath() / "keep", "x");
    AnswerSeller(kSeller);
    CabinetDialog* dialog = OpenCabinetDialog(Button("BtnAddCab"));
    ASSERT_NE(dialog, nullptr);
    Type(ControlOf<QLineEdit>(dialog, "TokenBox"), "tok-new");
    ASSERT_TRUE(SaveAndWaitClosed(dialog));

    EXPECT_TRUE(StatusText().startsWith("Не удалось сохранить кабинеты: ")) << StatusText().toStdString();
    EXPECT_FALSE(Session().CurrentCabinet());
    for (const char* b : {"BtnFind", "BtnAdd", "BtnEditCab", "BtnDelCab"})
        EXPECT_FALSE(Button(b)->isEnabled()) << b;
    for (const char* b : {"BtnAddCab", "BtnCollect"})
        EXPECT_TRUE(Button(b)->isEnabled()) << b;
}

// ---- names that would carry the token

// A web token as the marketplace issues them, made here so that no token sits in this file.
std::string WebToken(std::string_view user) {
    return TokenForm::Base64UrlEncode(R"({"alg":"ES256","kid":"k1","typ":"JWT"})") + "." +
           TokenForm::Base64UrlEncode(
               R"({"ent":1,"exp":1790000000,"id":"0c1d2e3f-4a5b-6c7d-8e9f-)" + std::string(user) +
               R"(","iid":12345678,"oid":87654321,"s":1073741823,"t":false,"uid":12345678})") +
           "." +
           TokenForm::Base64UrlEncode("signature of the issuer, sixty-four bytes long, as they come....");
}

// A name is stored and shown in the clear: one that holds the token, a part of it long enough to count as
// a secret, or another web token, is refused before the marketplace is asked or anything is stored.
TEST_F(CabinetCommandsTest, ANameHoldingTheTokenIsRefused) {
    const std::string token = WebToken("a1");
    const std::string payloadPart = token.substr(token.find('.') + 20, 16);
    const struct {
        const char* what;
        std::string name;
        bool refused;
    } cases[] = {
        {"the token itself", token, true},
        {"16 characters of it", "Магазин " + payloadPart, true},
        {"another web token", "Склад " + WebToken("b2"), true},
        {"15 characters of it", "Магазин " + payloadPart.substr(0, 15), false},
    };
    OpenWindow();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.refused) AnswerSeller(kSeller);
        CabinetDialog* dialog = OpenCabinetDialog(Button("BtnAddCab"));
        ASSERT_NE(dialog, nullptr);
        ControlOf<QLineEdit>(dialog, "NameBox")->setText(QString::fromStdString(c.name));
        ControlOf<QLineEdit>(dialog, "TokenBox")->setText(QString::fromStdString(token));
        if (!c.refused) {
            ASSERT_TRUE(SaveAndWaitClosed(dialog));
            ASSERT_EQ(HmStore::Load().size(), 1u);
            EXPECT_EQ(HmStore::Load()[0].Name, c.name);
            continue;
        }
        Click(ControlOf<QPushButton>(dialog, "BtnSave"));
        Settle();
        EXPECT_EQ(ControlOf<QLabel>(dialog, "Hint")->text(), CabinetDialog::kNameHoldsToken);
        EXPECT_EQ(TextColorOf(ControlOf<QLabel>(dialog, "Hint")), kHintError);
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(SellerRequests(), 0u);
        const QPointer<CabinetDialog> alive(dialog);
        Click(ControlOf<QPushButton>(dialog, "BtnCancel"));
        ASSERT_TRUE(WaitUntil([&] { return !alive || !alive->isVisible(); }));
        EXPECT_FALSE(std::filesystem::exists(HmStore::CabinetsPath()));
    }
}

// The seller's name that names a cabinet added without one is the marketplace's text: it may hold the
// token, or run to megabytes. The cabinet gets it masked and cut to what the name box takes.
TEST_F(CabinetCommandsTest, ASellerNameIsMaskedAndCutBeforeItNamesTheCabinet) {
    const std::string token = WebToken("c3");
    std::string huge;
    for (int i = 0; i < 750'000; ++i)
        huge += "я";  // 1.5 MB
    const struct {
        const char* what;
        std::string seller;
        std::string token;
        std::string name;
    } cases[] = {
        {"the token in the name", "ИП " + token + " (Москва)", token, "ИП <token> (Москва)"},
        {"megabytes of a name", huge, "tok-huge",
         QString(QString::fromUtf8("я").repeated(CabinetDialog::kNameMax - 1) + QStringLiteral("…"))
             .toStdString()},
    };
    OpenWindow();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        AnswerSeller(R"({"name":")" + c.seller + R"(","tin":"772800000000"})");
        CabinetDialog* dialog = OpenCabinetDialog(Button("BtnAddCab"));
        ASSERT_NE(dialog, nullptr);
        ControlOf<QLineEdit>(dialog, "TokenBox")->setText(QString::fromStdString(c.token));
        ASSERT_TRUE(SaveAndWaitClosed(dialog));
        const std::vector<HmCabinet> file = HmStore::Load();
        ASSERT_FALSE(file.empty());
        EXPECT_EQ(file.back().Token, c.token);
        EXPECT_EQ(file.back().Name, c.name);
        EXPECT_EQ(Control<QComboBox>("CabBox")->currentText().toStdString(), c.name);
        EXPECT_EQ(StatusText().toStdString(), "Кабинет «" + c.name + "» добавлен в базу Hollowmere.");
    }
    EXPECT_EQ(ReadFile(HmStore::CabinetsPath()).find(token.substr(token.find('.') + 1, 16)),
              std::string::npos);
}

// A cabinets file holding a name of megabytes, as a seller's name was stored before: the window names
// the cabinet cut wherever it shows it, and its next save stores the name cut to what the box takes.
TEST_F(CabinetCommandsTest, AHugeStoredNameIsShownCutAndSavedShort) {
    const std::string huge(1'500'000, 'N');
    StoreCabinets({Cabinet(huge, "tok-a")});
    OpenWindow();
    const auto cut = [](const QString& text) {
        return text.size() <= ui::kShownTextMax + 3 && text.contains(" … ");
    };
    EXPECT_TRUE(cut(Control<QComboBox>("CabBox")->itemText(0)));
    EXPECT_TRUE(cut(StatusText()));
    EXPECT_TRUE(StatusText().startsWith("Кабинет «NNNN")) << StatusText().toStdString();
    EXPECT_TRUE(StatusText().endsWith("NNNN» выбран.")) << StatusText().toStdString();

    ConfirmDialog* question = OpenDeleteQuestion();
    ASSERT_NE(question, nullptr);
    EXPECT_TRUE(cut(ControlOf<QLabel>(question, "Msg")->text()));
    EXPECT_TRUE(ControlOf<QLabel>(question, "Msg")->text().endsWith("«Собрать ленту и архив»."))
        << ControlOf<QLabel>(question, "Msg")->text().toStdString();
    const QPointer<ConfirmDialog> alive(question);
    Click(ControlOf<QPushButton>(question, "BtnNo"));
    ASSERT_TRUE(WaitUntil([&] { return !alive || !alive->isVisible(); }));

    CabinetDialog* dialog = OpenCabinetDialog(Button("BtnEditCab"));
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(ControlOf<QLineEdit>(dialog, "NameBox")->text().size(), CabinetDialog::kNameMax);
    ASSERT_TRUE(SaveAndWaitClosed(dialog));
    ASSERT_EQ(HmStore::Load().size(), 1u);
    EXPECT_EQ(HmStore::Load()[0].Name, std::string(CabinetDialog::kNameMax, 'N'));
}

// ---- two windows on one data folder

// Window B deletes the cabinet while window A's find runs for it: the find, ending afterwards, brings
// back no folder (no report cache, no saved result), and A's edit or delete brings back nothing and
// says so; A then shows the file's list.
TEST_F(CabinetCommandsTest, ACabinetDeletedInAnotherWindowStaysDeleted) {
    clock.Reinstall();
    const HmCabinet a = Cabinet("Рондиса", "tok-a", "7700000000");
    const HmCabinet b = Cabinet("Склад", "tok-b");
    const std::string barcode = "2000000000015";
    const std::string excise = R"({"response":{"data":[{"barcode":")" + barcode +
                               R"(","excise_short":"010460000000001121ser1","nm_id":501,"srid":"s1"}]}})";
    for (const bool edit : {true, false}) {
        SCOPED_TRACE(edit ? "edit" : "delete");
        std::filesystem::remove_all(HmStore::Dir());
        StoreCabinets({a, b});
        OpenWindow();
        MainWindow other;
        other.show();
        Settle();
        ui::CabinetSession& otherSession = SessionOf(other);
        ASSERT_EQ(Session().CurrentCabinet()->Id, a.Id);
        ASSERT_EQ(otherSession.CurrentCabinet()->Id, a.Id);

        standIn.Enqueue("POST", kCards,
                        StandInAnswer::Held(
                            200, CardsPage({{.nmId = 501, .vendorCode = "art-501", .sizes = {{barcode}}}})));
        standIn.Enqueue("POST", "/api/v1/analytics/excise-report", StandInAnswer::Json(excise));
        // The stand-in keeps the requests of the round before: this round's find is the one after them.
        const std::size_t asked = standIn.Requests("POST", kCards).size();
        Click(Button("BtnFind"));
        ASSERT_TRUE(WaitUntil([&] { return standIn.Requests("POST", kCards).size() == asked + 1; }));

        Click(other.findChild<QPushButton*>("BtnDelCab"));
        ConfirmDialog* question = nullptr;
        ASSERT_TRUE(WaitUntil([&] {
            for (ConfirmDialog* d : other.findChildren<ConfirmDialog*>())
                if (d->isVisible()) question = d;
            return question != nullptr;
        }));
        Click(ControlOf<QPushButton>(question, "BtnYes"));
        ASSERT_TRUE(WaitUntil([&] {
            return otherSession.CurrentCabinet() && otherSession.CurrentCabinet()->Id == b.Id &&
                   !other.IsBusy();
        }));
        Settle();
        ASSERT_EQ(StoredIds(), std::vector<std::string>{b.Id});

        standIn.ReleaseHeld();
        ASSERT_TRUE(WaitUntil([&] { return !window->IsBusy(); }));
        Settle();
        EXPECT_EQ(Session().GridRows()->size(), 1);
        EXPECT_FALSE(DataFolderExists(a));
        const std::string file = ReadFile(HmStore::CabinetsPath());

        if (edit) {
            CabinetDialog* dialog = OpenCabinetDialog(Button("BtnEditCab"));
            ASSERT_NE(dialog, nullptr);
            Type(ControlOf<QLineEdit>(dialog, "NameBox"), "Рондиса Опт");
            ASSERT_TRUE(SaveAndWaitClosed(dialog));
        } else {
            ASSERT_TRUE(DeleteWithYes());
        }
        EXPECT_EQ(ReadFile(HmStore::CabinetsPath()), file);
        EXPECT_FALSE(DataFolderExists(a));
        EXPECT_EQ(StatusText(), "Кабинет «Рондиса» уже удалён другим окном программы.");
        EXPECT_EQ(StatusColor(), kError);
        EXPECT_EQ(Control<QComboBox>("CabBox")->count(), 1);
        ASSERT_TRUE(Session().CurrentCabinet());
        EXPECT_EQ(Session().CurrentCabinet()->Id, b.Id);
        EXPECT_EQ(Session().GridRows()->size(), 0);
        window.reset();
    }
}

// ---- another program holding the cabinets file

// While another program holds the cabinets lock the window goes on answering: the save waits off the
// UI thread with the commands' buttons off and says what it waits for, then ends as usual.
TEST_F(CabinetCommandsTest, ASaveWaitsForAnotherProgramWithoutStoppingTheWindow) {
    const HmCabinet a = Cabinet("Рондиса", "tok-a");
    StoreCabinets({a});
    OpenWindow();
    std::optional<Platform::FileLock> other(std::in_place, HmStore::LockPath(), std::chrono::seconds(1));
    const std::string file = ReadFile(HmStore::CabinetsPath());

    CabinetDialog* dialog = OpenCabinetDialog(Button("BtnEditCab"));
    ASSERT_NE(dialog, nullptr);
    Type(ControlOf<QLineEdit>(dialog, "NameBox"), "Рондиса Опт");
    const QPointer<CabinetDialog> alive(dialog);
    Click(ControlOf<QPushButton>(dialog, "BtnSave"));
    // The click has returned and the window's own event loop runs: it shows the wait.
    ASSERT_TRUE(
        WaitUntil([&] { return StatusText().startsWith("Файл кабинетов сейчас меняет другая программа"); }));
    EXPECT_TRUE(!alive || !alive->isVisible());
    EXPECT_TRUE(window->IsBusy());
    for (const char* b : kChangeButtons)
        EXPECT_FALSE(Button(b)->isEnabled()) << b;
    Click(Button("BtnAddCab"));
    RunPostedSteps();
    for (const CabinetDialog* d : window->findChildren<CabinetDialog*>())
        EXPECT_FALSE(d->isVisible());
    EXPECT_EQ(ReadFile(HmStore::CabinetsPath()), file);

    other.reset();
    ASSERT_TRUE(ChangeEnded());
    EXPECT_EQ(StatusText(), "Кабинет «Рондиса Опт» сохранён.");
    EXPECT_EQ(StatusColor(), kOk);
    ASSERT_EQ(HmStore::Load().size(), 1u);
    EXPECT_EQ(HmStore::Load()[0].Name, "Рондиса Опт");
    for (const char* b : kChangeButtons)
        EXPECT_TRUE(Button(b)->isEnabled()) << b;
}

// The bulk tick buttons stay live while a change waits for the lock; the result's save they ask for comes
// after the change, so a deleted cabinet's folder is not written into beside its removal or made again.
TEST_F(CabinetCommandsTest, ASaveAskedForDuringADeleteComesAfterIt) {
    const HmCabinet a = Cabinet("Рондиса", "tok-a");
    StoreCabinets({a});
    StoreFindResult(a, {{"2000000000011", {"04600000000011"}}});
    OpenWindow();
    const std::filesystem::path saved = HmFindCache::PathFor(a);
    std::optional<Platform::FileLock> other(std::in_place, HmStore::LockPath(), std::chrono::seconds(1));

    ConfirmDialog* question = OpenDeleteQuestion();
    ASSERT_NE(question, nullptr);
    Click(ControlOf<QPushButton>(question, "BtnYes"));
    ASSERT_TRUE(
        WaitUntil([&] { return StatusText().startsWith("Файл кабинетов сейчас меняет другая программа"); }));
    std::filesystem::remove(saved);
    Click(Button("BtnNone"));
    RunPostedSteps();
    EXPECT_FALSE(WaitUntil([&] { return std::filesystem::exists(saved); }, std::chrono::milliseconds(300)))
        << "the save ran beside the waiting delete";

    other.reset();
    ASSERT_TRUE(ChangeEnded());
    EXPECT_EQ(StatusText(), "Кабинет «Рондиса» удалён.");
    EXPECT_FALSE(std::filesystem::exists(saved.parent_path()));
}

// ---- a token that cannot be opened on this computer

// A cabinets file from another computer or user account, or a lost key: the cabinet keeps its stored
// token, says so when chosen, and the marketplace commands refuse it without sending anything.
TEST_F(CabinetCommandsTest, ATokenThatCannotBeOpenedIsNamedAndNothingIsSent) {
    const std::string locked = "hmp1:" + std::string(48, 'A');
    const HmCabinet b = Cabinet("Склад", "tok-b");
    std::filesystem::create_directories(HmStore::Dir());
    WriteFile(HmStore::CabinetsPath(),
              R"([{"name":"Рондиса","token":")" + locked + R"(","inn":"7700000000","id":"a1b2c3d4e5f6"}])");
    HmCabinet a;
    a.Id = "a1b2c3d4e5f6";
    StoreFindResult(a, {{"2000000000011", {"04600000000011"}}});
    const QString text =
        "Кабинет «Рондиса»: токен не читается на этом компьютере. Введите его заново через «Правка».";
    OpenWindow();
    ASSERT_TRUE(Session().CurrentCabinet() && Session().CurrentCabinet()->TokenLocked());
    EXPECT_EQ(StatusText(), text);
    EXPECT_EQ(StatusColor(), kError);
    EXPECT_EQ(Session().GridRows()->size(), 1);

    for (QPushButton* command : {Button("BtnFind"), Button("BtnAdd"), Button("BtnCollect")}) {
        SCOPED_TRACE(command->objectName().toStdString());
        window->Status("—");
        Settle();
        Click(command);
        Settle();
        EXPECT_EQ(StatusText(), text);
        EXPECT_EQ(StatusColor(), kError);
        EXPECT_FALSE(window->IsBusy());
        EXPECT_TRUE(command->isEnabled());
    }
    EXPECT_EQ(standIn.RequestCount(), 0u);
    // Nothing was written over the stored token.
    EXPECT_NE(ReadFile(HmStore::CabinetsPath()).find(locked), std::string::npos);

    // «Правка» with the token entered again makes the cabinet usable.
    AnswerSeller(kSeller);
    CabinetDialog* dialog = OpenCabinetDialog(Button("BtnEditCab"));
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(ControlOf<QLineEdit>(dialog, "TokenBox")->text().isEmpty());
    Type(ControlOf<QLineEdit>(dialog, "TokenBox"), "tok-a");
    ASSERT_TRUE(SaveAndWaitClosed(dialog));
    EXPECT_EQ(StatusText(), "Кабинет «Рондиса» сохранён.");
    ASSERT_TRUE(Session().CurrentCabinet());
    EXPECT_FALSE(Session().CurrentCabinet()->TokenLocked());
    EXPECT_EQ(Session().CurrentCabinet()->Token, "tok-a");
    EXPECT_EQ(ReadFile(HmStore::CabinetsPath()).find(locked), std::string::npos);
}

// A damaged key file opens no token for anyone and is never replaced behind the user's back: choosing
// the cabinet and «Правка» both name the file and say what to do; once it is removed, «Правка» works.
TEST_F(CabinetCommandsTest, ADamagedKeyFileIsNamedWithWhatToDo) {
    StoreCabinets({Cabinet("Рондиса", "tok-a")});
    const std::filesystem::path key = HmStore::KeyDir() / "token.key";
    if (!std::filesystem::exists(key)) GTEST_SKIP() << "this system keeps no key file";
    WriteFile(key, "damaged");
    const std::string advice = "защита токена: файл ключа " + key.string() +
                               " повреждён, и токены, защищённые им, не откроет уже никто. Удалите этот файл "
                               "и введите токены кабинетов заново через «Правка»";
    OpenWindow();
    ASSERT_TRUE(Session().CurrentCabinet() && Session().CurrentCabinet()->TokenLocked());
    EXPECT_EQ(StatusText().toStdString(), "Кабинет «Рондиса»: токен не читается — " + advice + ".");
    EXPECT_EQ(StatusColor(), kError);

    AnswerSeller(kSeller);
    CabinetDialog* dialog = OpenCabinetDialog(Button("BtnEditCab"));
    ASSERT_NE(dialog, nullptr);
    Type(ControlOf<QLineEdit>(dialog, "TokenBox"), "tok-a");
    QPointer<QDialog> shown = dialog;
    Click(ControlOf<QPushButton>(dialog, "BtnSave"));
    ASSERT_TRUE(WaitUntil([&] { return !shown || !shown->isVisible(); }));
    Settle();
    EXPECT_NE(StatusText().toStdString().find(advice), std::string::npos) << StatusText().toStdString();
    EXPECT_EQ(StatusColor(), kError);
    EXPECT_EQ(ReadFile(key), "damaged");

    std::filesystem::remove(key);
    AnswerSeller(kSeller);
    dialog = OpenCabinetDialog(Button("BtnEditCab"));
    ASSERT_NE(dialog, nullptr);
    Type(ControlOf<QLineEdit>(dialog, "TokenBox"), "tok-a");
    ASSERT_TRUE(SaveAndWaitClosed(dialog));
    EXPECT_EQ(StatusText(), "Кабинет «Рондиса» сохранён.");
    ASSERT_TRUE(Session().CurrentCabinet());
    EXPECT_EQ(Session().CurrentCabinet()->Token, "tok-a");
}

}  // namespace
}  // namespace hm::test
