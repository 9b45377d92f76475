#pragma once
// Draws and handles the grid's cells without a widget per line: the tick box, the GTIN text or choice
// box with its ⚠ mark, and the plain texts, each cell filled with its row's colour. A real choice box
// exists only while the user is choosing in it.
#include <QStyledItemDelegate>

namespace hm {

class RowsDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    static constexpr int kChoiceMinWidth = 210;
    static constexpr int kChoiceMinHeight = 24;
    static constexpr const char* kWarnMark = "⚠";

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

    // Whether a point of the view lies inside the cell's tick box or GTIN choice box: presses there
    // belong to those controls.
    static bool InsideControl(const QAbstractItemView* view, const QModelIndex& index, QPoint point);

    // Where the parts of a cell lie, for drawing, clicks and tooltips alike.
    static QRect CheckRect(const QStyleOptionViewItem& option);
    static QRect WarnRect(const QStyleOptionViewItem& option);
    static QRect ChoiceRect(const QStyleOptionViewItem& option, bool warnShown);
};

}  // namespace hm
