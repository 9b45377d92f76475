#include "ui/PasswordBoxEvents.h"

#include <QAccessible>
#include <QLineEdit>
#include <QString>
#include <QVariant>

#include <utility>

namespace hm::ui {

namespace {

QAccessible::UpdateHandler before = nullptr;
std::function<void(QAccessibleEvent*)> watcher;

void Guard(QAccessibleEvent* event);

// On to where the event would have gone without the guard: the handler that was there before, else the
// toolkit's own road to the platform, taken with the guard out of the way for this one event. A table's
// model change is not sent again: the toolkit has applied it to the table before any handler, and no
// platform passes it on.
void Pass(QAccessibleEvent* event) {
    if (watcher) watcher(event);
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

void Guard(QAccessibleEvent* event) {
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

void WatchGuardedEventsForTests(std::function<void(QAccessibleEvent*)> sink) {
    watcher = std::move(sink);
}

}  // namespace hm::ui
