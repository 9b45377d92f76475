#pragma once
// The result grid's view: the toolkit's table with what a keyboard and a screen reader need on top. Its
// current cell takes the focus event whenever the grid takes the focus, an empty grid with the focus
// shows a frame, and the lines' tick and highlight changes reach assistive technology as state changes.
#include <QTableView>

#include <vector>

namespace hm::ui {

class RowsView : public QTableView {
    Q_OBJECT

public:
    using QTableView::QTableView;

    // A RowsModel's tick and highlight changes are followed.
    void setModel(QAbstractItemModel* model) override;

    // A fitted column's width, measured on the lines in sight and those with the column's longest texts.
    int sizeHintForColumn(int column) const override;

    // Whether a cell's description (its line's meaning and evidence) is to be read: a reader hears it
    // as it comes to a line, and not again with each move along the line.
    bool Describes(const QModelIndex& index) const;

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

private:
    // The changes of one event-loop turn are said together at its end, so "Отметить все" over many lines
    // can become one change of the whole table.
    void Pend(std::vector<int>& lines, int line);
    void Flush();

    std::vector<int> ticks_;
    std::vector<int> highlights_;
    std::vector<int> texts_;
    bool due_ = false;
    // The focus has moved along the current line since it came to it.
    bool alongLine_ = false;
};

}  // namespace hm::ui
