#include "ui/window/ShownText.h"

#include <cstddef>
#include <string>

#include "common/SecretMask.h"
#include "common/Text.h"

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
    // Megabytes are never decoded whole: only as much of either end as is shown, and a margin.
    const auto head = static_cast<std::size_t>(kHeadMax + kMaskMargin);
    const std::string_view start = Utf16Prefix(text, head + kShownTailMax + kMaskMargin + 1);
    if (start.size() == text.size())
        return ShownText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    const std::string_view first = Utf16Prefix(text, head);
    // The last characters: every byte that is not a continuation byte begins one.
    std::size_t from = text.size();
    for (qsizetype units = 0; from > first.size() && units < kShownTailMax + kMaskMargin;) {
        --from;
        const auto byte = static_cast<unsigned char>(text[from]);
        if ((byte & 0xC0) != 0x80) units += byte >= 0xF0 ? 2 : 1;
    }
    const std::string_view last = text.substr(from);
    return Join(Head(Masked(QString::fromUtf8(first.data(), static_cast<qsizetype>(first.size())))),
                Tail(Masked(QString::fromUtf8(last.data(), static_cast<qsizetype>(last.size())))));
}

}  // namespace hm::ui
