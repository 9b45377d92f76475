#include "ui/BusyGate.h"

#include <QPointer>

namespace hm::ui {

struct BusyGate::Token::Hold {
    QPointer<BusyGate> gate;
    explicit Hold(BusyGate* g) : gate(g) {}
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    // A command may outlive the window that made the gate: its last step then opens nothing.
    ~Hold() {
        if (gate) gate->Release();
    }
};

BusyGate::BusyGate(QObject* parent) : QObject(parent) {
    setObjectName(QStringLiteral("BusyGate"));
}

BusyGate::~BusyGate() = default;

BusyGate::Token BusyGate::TryTake() {
    if (busy_) return {};
    busy_ = true;
    emit BusyChanged(true);
    return Token(std::make_shared<Token::Hold>(this));
}

void BusyGate::Release() {
    busy_ = false;
    emit BusyChanged(false);
}

}  // namespace hm::ui
