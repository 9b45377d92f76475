// What a screen reader gets of the token box: no accessibility event, property or text of any control
// carries the token or a part of it while the user opens «Правка» (which fills the box), deletes, types
// and pastes. Events flow only while a reader listens on the session's accessibility bus: run under
// tests/ui/under-a-screen-reader.sh (a private bus and display) the test sees every event the platform
// is given; offscreen it reads what a reader could ask for and says that the events went unseen.
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "AccessibilityTap.h"
#include "WindowFixture.h"
#include "platform/TokenForm.h"
#include "ui/dialogs/CabinetDialog.h"

namespace hm::test {
namespace {

using TokenForm::Base64UrlEncode;

const std::string kToken = Base64UrlEncode(R"({"alg":"ES256"})") + "." +
                           Base64UrlEncode(R"({"sid":"seller-reader"})") + "." +
                           Base64UrlEncode("the signature a reader must never hear, whole or in part");

// A text of the token box's events: mask characters only. Any other text: no run of six characters of
// the token (shorter runs occur in ordinary words).
::testing::AssertionResult Clean(const QString& text, bool fromTheBox) {
    const std::string s = text.toStdString();
    if (fromTheBox && s.find_first_not_of('*') != std::string::npos)
        return ::testing::AssertionFailure() << "the box's event carries: " << s;
    for (std::size_t p = 0; p + 6 <= kToken.size(); ++p)
        if (s.find(kToken.substr(p, 6)) != std::string::npos)
            return ::testing::AssertionFailure() << "a run of the token in: " << s;
    return ::testing::AssertionSuccess();
}

// Everything a reader can ask of an accessible object and its descendants.
void ReadAll(QAccessibleInterface* iface, std::vector<QString>& out, int depth = 0) {
    if (!iface || !iface->isValid() || depth > 30) return;
    for (QAccessible::Text t :
         {QAccessible::Name, QAccessible::Description, QAccessible::Value, QAccessible::Help})
        out.push_back(iface->text(t));
    if (QAccessibleTextInterface* text = iface->textInterface()) {
        out.push_back(text->text(0, text->characterCount()));
        int start = 0, end = 0;
        for (QAccessible::TextBoundaryType b : {QAccessible::CharBoundary, QAccessible::WordBoundary,
                                                QAccessible::LineBoundary, QAccessible::NoBoundary})
            out.push_back(text->textAtOffset(0, b, &start, &end));
    }
    for (int i = 0; i < iface->childCount(); ++i)
        ReadAll(iface->child(i), out, depth + 1);
}

class TokenBoxReaderTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        WatchAccessibilityEvents([this](QAccessibleEvent* e) { Record(e); });
    }
    void TearDown() override {
        WatchAccessibilityEvents({});
        WindowTest::TearDown();
    }

    void Record(QAccessibleEvent* e) {
        QAccessibleInterface* iface = e->accessibleInterface();
        const bool box =
            iface && iface->object() && iface->object()->objectName() == QLatin1String("TokenBox");
        ++events;
        if (auto* t = dynamic_cast<QAccessibleTextInsertEvent*>(e)) texts.push_back({t->textInserted(), box});
        if (auto* t = dynamic_cast<QAccessibleTextRemoveEvent*>(e)) texts.push_back({t->textRemoved(), box});
        if (auto* t = dynamic_cast<QAccessibleTextUpdateEvent*>(e)) {
            texts.push_back({t->textRemoved(), box});
            texts.push_back({t->textInserted(), box});
        }
        if (auto* v = dynamic_cast<QAccessibleValueChangeEvent*>(e))
            texts.push_back({v->value().toString(), box});
        if (box && e->type() == QAccessible::TextInserted) ++boxInserts;
        // What the platform reads of the object as it passes the event on.
        if (iface && iface->isValid()) {
            std::vector<QString> read;
            ReadAll(iface, read, 29);
            for (const QString& r : read)
                texts.push_back({r, false});
        }
    }

    struct Seen {
        QString text;
        bool fromTheBox;
    };
    std::vector<Seen> texts;
    int events = 0;
    int boxInserts = 0;
};

TEST_F(TokenBoxReaderTest, NoEventOrTextCarriesTheToken) {
    const bool underAReader = !qEnvironmentVariableIsEmpty("HM_UNDER_A_SCREEN_READER");
    StoreCabinets({Cabinet("Рондиса", kToken)});
    OpenWindow();
    // A reader's bus enables the platform's accessibility a moment after the start.
    WaitUntil([] { return QAccessible::isActive(); }, std::chrono::milliseconds(underAReader ? 10000 : 0));
    if (underAReader) {
        ASSERT_TRUE(QAccessible::isActive()) << "no reader's bus: the events cannot be seen";
    }

    Click(Button("BtnEditCab"));
    auto* dialog = WaitForDialog<CabinetDialog>();
    ASSERT_NE(dialog, nullptr);
    QLineEdit* box = ControlOf<QLineEdit>(dialog, "TokenBox");
    ASSERT_EQ(box->text().toStdString(), kToken);
    std::vector<QString> read;
    const auto readEverything = [&] { ReadAll(QAccessible::queryAccessibleInterface(dialog), read); };
    readEverything();
    EXPECT_EQ(QAccessible::queryAccessibleInterface(box)->text(QAccessible::Value),
              QString(static_cast<int>(kToken.size()), QLatin1Char('*')));

    // Deleted whole, typed in part, the rest pasted, its end deleted again.
    box->selectAll();
    QTest::keyClick(box, Qt::Key_Backspace);
    TypeText(box, QString::fromStdString(kToken.substr(0, 24)));
    QApplication::clipboard()->setText(QString::fromStdString(kToken.substr(24)));
    QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(box, Qt::Key_Backspace);
    Settle();
    ASSERT_EQ(box->text().toStdString(), kToken.substr(0, kToken.size() - 3));
    readEverything();
    QApplication::clipboard()->clear();
    Click(ControlOf<QPushButton>(dialog, "BtnCancel"));
    Settle();

    for (const QString& r : read)
        EXPECT_TRUE(Clean(r, false));
    for (const Seen& s : texts)
        EXPECT_TRUE(Clean(s.text, s.fromTheBox));
    if (!QAccessible::isActive()) GTEST_SKIP() << "no screen reader listens: the platform was given no event";
    // Each typed character was heard as a mask character, the paste as a run of them.
    EXPECT_GE(boxInserts, 25);
    EXPECT_GT(events, 0);
}

// The first Tab into a freshly opened dialog's token box: the platform hears of the box's focus before
// any move of its caret or of its selection, so that a reader says where the user arrived.
TEST_F(TokenBoxReaderTest, TheBoxsFocusIsHeardBeforeItsCaret) {
    const bool underAReader = !qEnvironmentVariableIsEmpty("HM_UNDER_A_SCREEN_READER");
    StoreCabinets({Cabinet("Рондиса", kToken)});
    OpenWindow();
    WaitUntil([] { return QAccessible::isActive(); }, std::chrono::milliseconds(underAReader ? 10000 : 0));
    if (!QAccessible::isActive()) GTEST_SKIP() << "no screen reader listens: the platform is given no event";

    Click(Button("BtnAddCab"));
    auto* dialog = WaitForDialog<CabinetDialog>();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(
        WaitUntil([&] { return QApplication::focusWidget() == ControlOf<QLineEdit>(dialog, "NameBox"); }));
    Settle();
    std::vector<QAccessible::Event> heard;
    WatchAccessibilityEvents([&](QAccessibleEvent* e) {
        if (e->object() == ControlOf<QLineEdit>(dialog, "TokenBox") ||
            (e->accessibleInterface() &&
             e->accessibleInterface()->object() == ControlOf<QLineEdit>(dialog, "TokenBox")))
            heard.push_back(e->type());
    });
    QTest::keyClick(ControlOf<QLineEdit>(dialog, "NameBox"), Qt::Key_Tab);
    Settle();
    WatchAccessibilityEvents({});
    ASSERT_EQ(QApplication::focusWidget(), ControlOf<QLineEdit>(dialog, "TokenBox"));
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard.front(), QAccessible::Focus);
    // What was held back still comes, after the focus.
    EXPECT_NE(std::find_if(heard.begin(), heard.end(),
                           [](QAccessible::Event t) {
                               return t == QAccessible::TextCaretMoved ||
                                      t == QAccessible::TextSelectionChanged;
                           }),
              heard.end());
    Click(ControlOf<QPushButton>(dialog, "BtnCancel"));
    Settle();
}

}  // namespace
}  // namespace hm::test
