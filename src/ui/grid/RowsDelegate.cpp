/*
 * Paints every grid cell from the row model's roles and turns presses and keys into model calls.
 * Three shared rectangles place the parts of a cell: CheckRect the tick box, WarnRect the warning
 * mark, ChoiceRect the GTIN choice box. Painting, hit tests, tooltips and the editor's geometry
 * all use them. A tick is requested through setData on the check-state role. A press on a drawn
 * choice box queues view->edit, and createEditor then builds a real box that opens its list at
 * once. The real box writes each activation back through commitData and setModelData, and asks to
 * be closed when its list hides.
 */
#include "ui/grid/RowsDelegate.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QTimer>
#include <QToolTip>

#include <algorithm>
#include <functional>
#include <utility>

#include "matching/GtinRow.h"
#include "ui/grid/RowsModel.h"

namespace hm {

namespace {

// Text margins of the plain cells (left/right, top/bottom) and of the GTIN text.
constexpr int kTextX = 6;
constexpr int kTextY = 3;
constexpr int kGtinTextX = 4;
constexpr int kGtinGridX = 2;  // the GTIN cell's own side margin
constexpr int kWarnLeft = 4;
constexpr int kFocusFrame = 2;
const QColor kWarnColor = QColor::fromRgba(0xFF8A6D00u);

// The view's own style is used when there is one, so drawn controls match the grid; otherwise the
// application's style.
QStyle* StyleOf(const QStyleOptionViewItem& option) {
    return option.widget ? option.widget->style() : QApplication::style();
}

// The mark is drawn bold. WarnRect measures it with this same font, so its width equals what is
// painted.
QFont WarnFont(const QStyleOptionViewItem& option) {
    QFont f = option.font;
    f.setWeight(QFont::Bold);
    return f;
}

bool IsMulti(const QModelIndex& index) {
    return index.data(RowsModel::MultiRole).toBool();
}

// The ⚠ mark is shown exactly when the row reports LinkHiddenRole as true.
bool WarnShown(const QModelIndex& index) {
    return index.data(RowsModel::LinkHiddenRole).toBool();
}

// The choice box: one item per option; it reports once when its list closes, chosen or not.
class GtinPick : public QComboBox {
public:
    using QComboBox::QComboBox;
    // Set by createEditor. The first hidePopup takes it and leaves it empty, so the close is
    // reported at most once.
    std::function<void()> onClosed;

    void hidePopup() override {
        QComboBox::hidePopup();
        // After the choice itself has been reported, and once: hiding the closed editor hides the list
        // again.
        if (auto closed = std::exchange(onClosed, {})) QTimer::singleShot(0, this, std::move(closed));
    }
};

}  // namespace

// The indicator size comes from the style and is centred in the cell. It is used both to draw the
// box and to decide whether a click lands on it.
QRect RowsDelegate::CheckRect(const QStyleOptionViewItem& option) {
    QStyle* style = StyleOf(option);
    const int w = style->pixelMetric(QStyle::PM_IndicatorWidth, &option, option.widget);
    const int h = style->pixelMetric(QStyle::PM_IndicatorHeight, &option, option.widget);
    return QStyle::alignedRect(option.direction, Qt::AlignCenter, QSize(w, h), option.rect);
}

// The mark starts 2 + 4 = 6 pixels in from the cell's left. It is as wide as the bold mark and as
// tall as the cell.
QRect RowsDelegate::WarnRect(const QStyleOptionViewItem& option) {
    const QFontMetrics fm(WarnFont(option));
    const int w = fm.horizontalAdvance(QString::fromUtf8(kWarnMark));
    const QRect r = option.rect;
    return QRect(r.left() + kGtinGridX + kWarnLeft, r.top(), w, r.height());
}

// Example: a 30-pixel cell whose font line is 16 pixels gives max(24, 16 + 6) = 24, within 30, so
// the box is 24 high and starts (30 − 24) / 2 = 3 pixels down. It starts past the mark or 2 pixels
// in, ends 2 pixels short of the right edge, and its width never goes below 0.
QRect RowsDelegate::ChoiceRect(const QStyleOptionViewItem& option, bool warnShown) {
    const QRect r = option.rect;
    const int left = warnShown ? WarnRect(option).right() + 1 : r.left() + kGtinGridX;
    const int height = std::min(r.height(), std::max(kChoiceMinHeight, option.fontMetrics.height() + 6));
    const int top = r.top() + (r.height() - height) / 2;
    return QRect(left, top, std::max(0, r.right() - kGtinGridX - left + 1), height);
}

// The option is built from the view alone, without the per-index setup. The rectangles only need
// the cell's rect, font, metrics, direction and style. A tick cell with no check state, or a GTIN
// cell with a single option, has no control, so presses there are not claimed.
bool RowsDelegate::InsideControl(const QAbstractItemView* view, const QModelIndex& index, QPoint point) {
    QStyleOptionViewItem option;
    option.initFrom(view);
    option.widget = view;
    option.rect = view->visualRect(index);
    switch (index.column()) {
        case RowsModel::ColCheck:
            return index.data(Qt::CheckStateRole).isValid() && CheckRect(option).contains(point);
        case RowsModel::ColGtin:
            return IsMulti(index) && ChoiceRect(option, WarnShown(index)).contains(point);
        default:
            return false;
    }
}

void RowsDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                         const QModelIndex& index) const {
    QStyleOptionViewItem opt = option;
    // initStyleOption fills the text, font and state from the model. Everything below is drawn
    // here; the base class's painting is not used.
    initStyleOption(&opt, index);
    QStyle* style = StyleOf(opt);
    painter->save();

    // The row's own colour fills the whole cell; there is no selection colour to hide it.
    const QVariant background = index.data(Qt::BackgroundRole);
    // A row whose brush is fully transparent gets no background from the model, so the fill is
    // skipped and the cell keeps what the view drew beneath.
    if (background.canConvert<QColor>()) painter->fillRect(opt.rect, background.value<QColor>());

    const QColor textColor = opt.palette.color(QPalette::Text);
    painter->setPen(textColor);
    switch (index.column()) {
        case RowsModel::ColCheck: {
            const QVariant state = index.data(Qt::CheckStateRole);
            if (state.isValid()) {
                QStyleOptionViewItem box = opt;
                box.rect = CheckRect(opt);
                // Only enabled plus on/off are passed. Hover and selection states from the view
                // never change how the box looks.
                box.state = QStyle::State_Enabled |
                            (state.toInt() == Qt::Checked ? QStyle::State_On : QStyle::State_Off);
                style->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &box, painter, opt.widget);
            }
            break;
        }
        case RowsModel::ColGtin: {
            const bool warn = WarnShown(index);
            if (warn) {
                painter->setFont(WarnFont(opt));
                painter->setPen(kWarnColor);
                painter->drawText(WarnRect(opt), Qt::AlignLeft | Qt::AlignVCenter,
                                  QString::fromUtf8(kWarnMark));
                // Restores the plain font and text colour for whatever is drawn after the mark.
                painter->setFont(opt.font);
                painter->setPen(textColor);
            }
            if (IsMulti(index)) {
                // A picture of a combo box showing the current GTIN, not a widget. A real box
                // exists only while editing.
                QStyleOptionComboBox box;
                box.initFrom(opt.widget);
                box.rect = ChoiceRect(opt, warn);
                box.state = QStyle::State_Enabled;
                box.currentText = opt.text;
                box.editable = false;
                box.frame = true;
                style->drawComplexControl(QStyle::CC_ComboBox, &box, painter, opt.widget);
                style->drawControl(QStyle::CE_ComboBoxLabel, &box, painter, opt.widget);
            } else {
                // The text starts 4 pixels past the mark's right edge, or 2 + 4 = 6 pixels from
                // the cell's left. It stops the same margins short of the right edge and is elided
                // there.
                const int left =
                    warn ? WarnRect(opt).right() + 1 + kGtinTextX : opt.rect.left() + kGtinGridX + kGtinTextX;
                const QRect text(left, opt.rect.top() + kTextY,
                                 opt.rect.right() - kGtinGridX - kGtinTextX - left,
                                 opt.rect.height() - 2 * kTextY);
                painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                                  opt.fontMetrics.elidedText(opt.text, Qt::ElideRight, text.width()));
            }
            break;
        }
        default: {
            const QRect text = opt.rect.adjusted(kTextX, kTextY, -kTextX, -kTextY);
            painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                              opt.fontMetrics.elidedText(opt.text, Qt::ElideRight, text.width()));
            break;
        }
    }
    // The keyboard's place in the grid: a frame around the current cell while the grid has the focus,
    // over the row colour rather than instead of it.
    if (opt.state.testFlag(QStyle::State_HasFocus)) {
        painter->setPen(QPen(opt.palette.color(QPalette::Highlight), kFocusFrame, Qt::SolidLine,
                             Qt::SquareCap, Qt::MiterJoin));
        painter->setBrush(Qt::NoBrush);
        // The 2-pixel pen straddles the rectangle's edge. Insetting by half keeps the whole frame
        // inside the cell, and the extra −1 allows for QRect's inclusive right and bottom.
        const int inset = kFocusFrame / 2;
        painter->drawRect(opt.rect.adjusted(inset, inset, -inset - 1, -inset - 1));
    }
    // Undoes the fonts, pens and brush set above, so the next cell starts from the view's painter
    // settings.
    painter->restore();
}

QSize RowsDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    // Every line is one font line with 3 pixels above and below.
    const int lineHeight = opt.fontMetrics.height() + 2 * kTextY;
    // The grid line takes a pixel of the cell; the text must still fit whole.
    constexpr int kGridLine = 2;
    switch (index.column()) {
        case RowsModel::ColCheck:
            // The tick column is the indicator's width plus 6 pixels on each side.
            return QSize(CheckRect(opt).width() + 2 * kTextX, lineHeight);
        case RowsModel::ColGtin: {
            int width = 2 * kGtinGridX;
            // The mark adds its gap and its bold width, the same amounts WarnRect uses to place
            // it.
            if (WarnShown(index)) width += kWarnLeft + WarnRect(opt).width();
            if (IsMulti(index)) {
                // Wide enough for the longest GTIN with the box's arrow.
                int text = 0;
                for (const QString& gtin : index.data(RowsModel::OptionsRole).toStringList())
                    text = std::max(text, opt.fontMetrics.horizontalAdvance(gtin));
                // For example, a longest GTIN of 110 pixels gives max(210, 150) = 210, so short
                // lists still get the minimum width. The height is at least the box's 24 pixels.
                width += std::max(kChoiceMinWidth, text + 40);
                return QSize(width, std::max(lineHeight, kChoiceMinHeight));
            }
            // A single GTIN adds the text padding on both sides, the grid line and the text's own
            // width.
            return QSize(width + 2 * kGtinTextX + kGridLine + opt.fontMetrics.horizontalAdvance(opt.text),
                         lineHeight);
        }
        default:
            return QSize(2 * kTextX + kGridLine + opt.fontMetrics.horizontalAdvance(opt.text), lineHeight);
    }
}

QWidget* RowsDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                    const QModelIndex& index) const {
    // Only GTIN cells with several options get an editor. For every other cell no editor is
    // created.
    if (index.column() != RowsModel::ColGtin || !IsMulti(index)) return nullptr;
    auto* box = new GtinPick(parent);
    box->setObjectName("GtinPick");
    // A dynamic property the style sheet can match on.
    box->setProperty("class", QStringLiteral("gtinPick"));
    box->setToolTip(QString::fromUtf8(RowsModel::kChoiceTip));
    // A choice box is named by the label that is its buddy (its own name is the GTIN it shows). It has
    // none on the screen, so an unseen one says whose GTIN it chooses, and goes with it.
    auto* label = new QLabel(
        QStringLiteral("GTIN строки ") + index.model()->headerData(index.row(), Qt::Vertical).toString(),
        parent);
    label->hide();
    label->setBuddy(box);
    // The hidden label is the box's sibling, not its child, so this connection deletes it when the
    // box goes.
    connect(box, &QObject::destroyed, label, &QObject::deleteLater);
    box->addItems(index.data(RowsModel::OptionsRole).toStringList());
    // The box opens with its list showing; a choice is written at once, and the box goes away when its
    // list closes.
    auto* self = const_cast<RowsDelegate*>(this);
    // commitData makes the view call setModelData at once, so each activation reaches the model
    // before the list closes.
    connect(box, &QComboBox::activated, self, [self, box](int) { emit self->commitData(box); });
    // Emitted from the call hidePopup queues, so it runs after the activation has been committed.
    box->onClosed = [self, box] { emit self->closeEditor(box); };
    // Deferred to the next turn of the event loop, so the box is placed and shown before its list
    // opens.
    QTimer::singleShot(0, box, [box] { box->showPopup(); });
    return box;
}

void RowsDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    auto* box = static_cast<QComboBox*>(editor);
    // A selected index of −1, when no option matches, leaves the box showing no item.
    box->setCurrentIndex(index.data(RowsModel::SelectedIndexRole).toInt());
}

void RowsDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const {
    const auto* box = static_cast<QComboBox*>(editor);
    // Writes only when the choice changed, so opening and closing the list without a new pick
    // leaves the row alone.
    if (box->currentIndex() != index.data(RowsModel::SelectedIndexRole).toInt())
        model->setData(index, box->currentIndex(), Qt::EditRole);
}

void RowsDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                        const QModelIndex& index) const {
    // The same rectangle as the painted box, so the real box sits exactly over its picture.
    editor->setGeometry(ChoiceRect(option, WarnShown(index)));
}

bool RowsDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                               const QModelIndex& index) {
    const QEvent::Type type = event->type();
    const bool mouse = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease ||
                       type == QEvent::MouseButtonDblClick;
    if (index.column() == RowsModel::ColCheck) {
        // A cell without a check state cannot be toggled, so the event is left to the view.
        if (!index.data(Qt::CheckStateRole).isValid()) return false;
        if (mouse) {
            const auto* me = static_cast<QMouseEvent*>(event);
            // Only a left click inside the indicator counts. Press and double click are swallowed
            // so the view does not act on them, and the toggle happens once, on release.
            if (me->button() != Qt::LeftButton || !CheckRect(option).contains(me->position().toPoint()))
                return false;
            if (type != QEvent::MouseButtonRelease) return true;
        } else if (type == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            // Space or Select toggles the current tick cell from the keyboard.
            if (key != Qt::Key_Space && key != Qt::Key_Select) return false;
        } else {
            return false;
        }
        const bool checked = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
        // Asks the model for the opposite state and returns its answer. RowsModel only emits
        // CheckClicked and returns false, so the event is then reported as not handled.
        return model->setData(index, checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
    }
    // The keys that open the choice are the window's (they work from any cell of the line); here only
    // the press on the box itself.
    if (index.column() == RowsModel::ColGtin && IsMulti(index) && type == QEvent::MouseButtonPress) {
        const auto* me = static_cast<QMouseEvent*>(event);
        if (me->button() != Qt::LeftButton ||
            !ChoiceRect(option, WarnShown(index)).contains(me->position().toPoint()))
            return false;
        // The real box opens after this press is done with, so its list does not take the release.
        auto* view = qobject_cast<QAbstractItemView*>(const_cast<QWidget*>(option.widget));
        // Without a view to call edit on, the press goes to the default handling.
        if (!view) return false;
        // A persistent index follows the row if lines shift. It becomes invalid if the row is
        // removed before the queued call runs, and then nothing opens.
        const QPersistentModelIndex target(index);
        QTimer::singleShot(0, view, [view, target] {
            if (target.isValid()) view->edit(target);
        });
        // Consumed, so the view does not start its own selection or editing from this press.
        return true;
    }
    return false;
}

bool RowsDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                             const QModelIndex& index) {
    // The mark's tooltip, with the fixed link-hidden text, is shown only while the pointer is on
    // the ⚠ itself.
    if (event->type() == QEvent::ToolTip && index.column() == RowsModel::ColGtin && WarnShown(index) &&
        WarnRect(option).contains(event->pos())) {
        QToolTip::showText(event->globalPos(),
                           QString::fromUtf8(GtinRow::kLinkHiddenTip.data(),
                                             static_cast<qsizetype>(GtinRow::kLinkHiddenTip.size())),
                           view);
        return true;
    }
    // Elsewhere in a multi-option GTIN cell, outside the box, any tooltip is hidden. The model's
    // choice tip belongs to the box alone.
    if (event->type() == QEvent::ToolTip && index.column() == RowsModel::ColGtin && IsMulti(index) &&
        !ChoiceRect(option, WarnShown(index)).contains(event->pos())) {
        QToolTip::hideText();
        return true;
    }
    // Inside the box, and in every other cell, the base class shows the model's ToolTipRole.
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

}  // namespace hm
