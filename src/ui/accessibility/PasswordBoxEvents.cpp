#include "ui/accessibility/PasswordBoxEvents.h"

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVariant>

#include <utility>
#include <vector>

namespace hm::ui {

namespace {

QAccessible::UpdateHandler before = nullptr;

void Guard(QAccessibleEvent* event);

// On to where the event would have gone without the guard: the handler that was there before, else the
// toolkit's own road to the platform, taken with the guard out of the way for this one event. A table's
// model change is not sent again: the toolkit has applied it to the table before any handler, and no
// platform passes it on.
void Pass(QAccessibleEvent* event) {
    if (before) {
        before(event);
        return;
    }
    if (event->type() == QAccessible::TableModelChanged) return;
    QAccessible::installUpdateHandler(nullptr);
    QAccessible::updateAccessibility(event);
    QAccessible::installUpdateHandler(&Guard);
}

bool IsPasswordBox(QAccessibleEvent* event) {
    QObject* object = event->object();
    if (!object) {
        QAccessibleInterface* iface = event->accessibleInterface();
        object = iface ? iface->object() : nullptr;
    }
    const auto* box = qobject_cast<QLineEdit*>(object);
    return box && box->echoMode() != QLineEdit::Normal;
}

// As the box's accessible value reads: its length, in the toolkit's mask character.
QString Masked(const QString& text) {
    return QString(text.size(), QLatin1Char('*'));
}

// An insert or a removal, masked: the same place and cursor, a mask character for each character.
template <class Event>
bool PassMasked(QAccessibleEvent* event, QObject* box, QString (Event::*text)() const) {
    auto* e = dynamic_cast<Event*>(event);
    if (!e) return false;
    Event masked(box, e->changePosition(), Masked((e->*text)()));
    masked.setCursorPosition(e->cursorPosition());
    Pass(&masked);
    return true;
}

bool PassMaskedUpdate(QAccessibleEvent* event, QObject* box) {
    auto* e = dynamic_cast<QAccessibleTextUpdateEvent*>(event);
    if (!e) return false;
    QAccessibleTextUpdateEvent masked(box, e->changePosition(), Masked(e->textRemoved()),
                                      Masked(e->textInserted()));
    masked.setCursorPosition(e->cursorPosition());
    Pass(&masked);
    return true;
}

bool PassMaskedValue(QAccessibleEvent* event, QObject* box) {
    auto* e = dynamic_cast<QAccessibleValueChangeEvent*>(event);
    if (!e) return false;
    const QVariant value = e->value();
    QAccessibleValueChangeEvent masked(
        box, value.typeId() == QMetaType::QString ? QVariant(Masked(value.toString())) : value);
    Pass(&masked);
    return true;
}

QObject* ObjectOf(QAccessibleEvent* event) {
    if (event->object()) return event->object();
    QAccessibleInterface* iface = event->accessibleInterface();
    return iface ? iface->object() : nullptr;
}

// A line edit that takes the focus moves its caret, or selects its text, before the toolkit says that
// it took the focus. Orca, told of the caret first, takes the box for its focus already and says nothing
// when the focus event comes: the user tabbing into the box hears only "tab". Those events wait for the
// focus event, or for the end of the event-loop turn when none comes.
struct HeldCaret {
    QPointer<QObject> box;
    bool selection = false;
    int start = 0;
    int end = 0;
};
std::vector<HeldCaret> held;
QPointer<QObject> focusSaid;  // what the last focus event named

void ReleaseHeld() {
    for (const HeldCaret& h : std::exchange(held, {})) {
        if (!h.box) continue;
        if (h.selection) {
            QAccessibleTextSelectionEvent again(h.box, h.start, h.end);
            Pass(&again);
        } else {
            QAccessibleTextCursorEvent again(h.box, h.start);
            Pass(&again);
        }
    }
}

bool HoldUntilFocusSaid(QAccessibleEvent* event) {
    const QAccessible::Event type = event->type();
    if (type != QAccessible::TextCaretMoved && type != QAccessible::TextSelectionChanged) return false;
    QObject* box = ObjectOf(event);
    if (!qobject_cast<QLineEdit*>(box) || box != QApplication::focusWidget() || box == focusSaid)
        return false;
    HeldCaret h{box, type == QAccessible::TextSelectionChanged};
    if (auto* selection = dynamic_cast<QAccessibleTextSelectionEvent*>(event)) {
        h.start = selection->selectionStart();
        h.end = selection->selectionEnd();
    } else if (auto* caret = dynamic_cast<QAccessibleTextCursorEvent*>(event)) {
        h.start = caret->cursorPosition();
    } else {
        return false;
    }
    if (held.empty()) QTimer::singleShot(0, qApp, &ReleaseHeld);
    held.push_back(h);
    return true;
}

void Guard(QAccessibleEvent* event) {
    if (event->type() == QAccessible::Focus) {
        focusSaid = ObjectOf(event);
        Pass(event);
        ReleaseHeld();
        return;
    }
    if (HoldUntilFocusSaid(event)) return;
    if (!IsPasswordBox(event)) {
        Pass(event);
        return;
    }
    QObject* box = event->object() ? event->object() : event->accessibleInterface()->object();
    bool masked = false;
    switch (event->type()) {
        case QAccessible::TextInserted:
            masked = PassMasked(event, box, &QAccessibleTextInsertEvent::textInserted);
            break;
        case QAccessible::TextRemoved:
            masked = PassMasked(event, box, &QAccessibleTextRemoveEvent::textRemoved);
            break;
        case QAccessible::TextUpdated:
            masked = PassMaskedUpdate(event, box);
            break;
        case QAccessible::ValueChanged:
            masked = PassMaskedValue(event, box);
            break;
        default:
            break;
    }
    // Any other event carries no text of the box; one of the text kinds above that is not of its class
    // carries none either.
    if (!masked) Pass(event);
}

}  // namespace

void GuardPasswordBoxEvents() {
    static const bool installed = [] {
        before = QAccessible::installUpdateHandler(&Guard);
        return true;
    }();
    (void)installed;
}

}  // namespace hm::ui
