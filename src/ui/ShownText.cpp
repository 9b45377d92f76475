#include "ui/ShownText.h"

#include <string>

#include "common/SecretMask.h"

namespace hm::ui {

namespace {

QString Masked(const QString& text) {
    return QString::fromStdString(SecretMask::Mask(text.toStdString()));
}

// Either end is masked with room to spare beyond the cut, so that a secret crossing the cut is still
// long enough there to be recognised as one.
constexpr qsizetype kMaskMargin = 64;
constexpr qsizetype kHeadMax = kShownTextMax - kShownTailMax;

QString Head(const QString& text) {
    QString head = text.left(kHeadMax);
    if (!head.isEmpty() && head.back().isHighSurrogate()) head.chop(1);
    return head;
}

QString Tail(const QString& text) {
    QString tail = text.right(kShownTailMax);
    if (!tail.isEmpty() && tail.front().isLowSurrogate()) tail.remove(0, 1);
    return tail;
}

QString Join(const QString& head, const QString& tail) {
    return head + QStringLiteral(" … ") + tail;
}

}  // namespace

QString ShownText(const QString& text) {
    if (text.size() <= kShownTextMax) {
        const QString masked = Masked(text);
        return masked.size() <= kShownTextMax ? masked : Join(Head(masked), Tail(masked));
    }
    // Only the two ends are looked at: masking or shaping the middle of megabytes costs the window.
    return Join(Head(Masked(text.left(kHeadMax + kMaskMargin))),
                Tail(Masked(text.right(kShownTailMax + kMaskMargin))));
}

QString ShownText(std::string_view text) {
    return ShownText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

}  // namespace hm::ui
