/*
 * Gives the rows grid and the status bar their own accessibility objects through a factory that
 * InstallAccessibility registers once. The grid's object presents a table whose children are one
 * header row and one line-header column, followed by the cells. Each child is numbered the way the
 * view numbers them in its own accessibility events. Cells read their name, description, tick
 * state and popup flag from the model's roles on every call. A cell offers a toggle action for a
 * check box or a press action for a GTIN choice. The grid keeps made children by number and
 * discards a cached cell once it no longer sits at that number. It forgets all of them whenever
 * lines come or go.
 */
#include "ui/Accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFrame>
#include <QHash>
#include <QHeaderView>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QTableView>

#include <utility>

#include "ui/PasswordBoxEvents.h"
#include "ui/RowsModel.h"

namespace hm::ui {

namespace {

// The grid's children are numbered as the view numbers them in its own accessibility events (the
// current cell's focus event names its child by number): a first row for the column headers and a first
// column for the line headers, hidden here but counted, then the cells line by line.
int ChildNumber(int row, int column, int columns) {
    // With 3 columns, child 0 is the corner, children 1 to 3 are the column headers and child 4 is
    // the first line header, so row 0, column 0 gives 1 * 4 + 0 + 1 = 5.
    return (row + 1) * (columns + 1) + column + 1;
}

QAccessibleInterface* GridOf(QTableView* view) {
    // A destroyed view gives null here, so the parent and table of a part that outlives its view
    // are null.
    return view ? QAccessible::queryAccessibleInterface(view) : nullptr;
}

QRect GlobalRect(const QWidget* widget, QRect local) {
    // A null local rect stays null, so callers can read it as nothing on screen; any other rect is
    // shifted by the widget's global origin.
    return local.isNull() ? QRect() : local.translated(widget->mapToGlobal(QPoint(0, 0)));
}

// A part of the grid with nothing inside it and no object of its own: a header or a cell.
class GridPart : public QAccessibleInterface {
public:
    // The view is held through QPointer, so it reads as null once the view is destroyed.
    explicit GridPart(QTableView* view) : view_(view) {}

    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return view_ ? view_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override { return GridOf(view_); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    void setText(QAccessible::Text, const QString&) override {}

protected:
    QPointer<QTableView> view_;
};

// A column header (or, never shown, a line header or the corner): its title and nothing else.
class GridHeader : public GridPart {
public:
    GridHeader(QTableView* view, int section, Qt::Orientation orientation)
        : GridPart(view), section_(section), orientation_(orientation) {}

    bool isValid() const override { return view_ && view_->model(); }
    QString text(QAccessible::Text t) const override {
        if (t != QAccessible::Name || section_ < 0 || !isValid()) return {};
        return view_->model()->headerData(section_, orientation_, Qt::DisplayRole).toString();
    }
    QRect rect() const override {
        const QHeaderView* header = Header();
        if (!header || header->isHidden() || section_ < 0) return {};
        // The section's offset inside the header is turned into a header-local rect, which
        // GlobalRect then maps to the screen.
        const int at = header->sectionViewportPosition(section_);
        const int size = header->sectionSize(section_);
        return GlobalRect(header, orientation_ == Qt::Horizontal ? QRect(at, 0, size, header->height())
                                                                 : QRect(0, at, header->width(), size));
    }
    QAccessible::Role role() const override {
        return orientation_ == Qt::Horizontal ? QAccessible::ColumnHeader : QAccessible::RowHeader;
    }
    QAccessible::State state() const override {
        QAccessible::State st;
        // A hidden header, the corner (section -1) and a destroyed view all give a null rect and
        // are reported invisible.
        st.invisible = rect().isNull();
        return st;
    }

private:
    const QHeaderView* Header() const {
        if (!view_) return nullptr;
        return orientation_ == Qt::Horizontal ? view_->horizontalHeader() : view_->verticalHeader();
    }

    int section_;  // -1: the corner
    Qt::Orientation orientation_;
};

// One cell of the grid, read from the model's roles.
class GridCell : public GridPart, public QAccessibleTableCellInterface, public QAccessibleActionInterface {
public:
    GridCell(QTableView* view, const QModelIndex& index) : GridPart(view), index_(index) {}

    // A persistent index turns invalid when its line is removed, so a kept cell whose line is gone
    // stops being valid.
    bool isValid() const override { return view_ && index_.isValid(); }

    QString text(QAccessible::Text t) const override {
        if (!isValid()) return {};
        switch (t) {
            case QAccessible::Name: {
                // The model's accessible text wins; the displayed text is used only when that is
                // empty.
                const QString name = index_.data(Qt::AccessibleTextRole).toString();
                return name.isEmpty() ? index_.data(Qt::DisplayRole).toString() : name;
            }
            case QAccessible::Description:
                return index_.data(Qt::AccessibleDescriptionRole).toString();
            default:
                return {};
        }
    }
    QRect rect() const override {
        if (!isValid()) return {};
        return GlobalRect(view_->viewport(), view_->visualRect(index_));
    }
    QAccessible::Role role() const override { return TickBox() ? QAccessible::CheckBox : QAccessible::Cell; }
    QAccessible::State state() const override {
        QAccessible::State st;
        if (!isValid()) return st;
        st.focusable = true;
        // This compares against the view's current index alone; whether the view has the focus is
        // left to focusChild.
        st.focused = view_->currentIndex() == index_;
        st.readOnly = true;
        const QRect shown = GlobalRect(view_->viewport(), view_->viewport()->rect());
        // A cell scrolled out of the viewport has a rect outside the viewport's global rect, so it
        // is marked invisible.
        st.invisible = !shown.intersects(rect());
        if (TickBox()) {
            st.checkable = true;
            st.checked = index_.data(Qt::CheckStateRole).toInt() == Qt::Checked;
        }
        // Only a GTIN cell whose model marks several choices reports a popup.
        st.hasPopup = Choice();
        return st;
    }
    void* interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::TableCellInterface) return static_cast<QAccessibleTableCellInterface*>(this);
        // Only a cell that does something offers an action.
        if (t == QAccessible::ActionInterface && (TickBox() || Choice()))
            return static_cast<QAccessibleActionInterface*>(this);
        return nullptr;
    }

    bool isSelected() const override { return false; }
    QList<QAccessibleInterface*> columnHeaderCells() const override {
        QAccessibleInterface* grid = GridOf(view_);
        if (!grid || !isValid()) return {};
        // Child 0 is the corner, so the header of column c is child c + 1; for example, column 2
        // gives child 3.
        return {grid->child(index_.column() + 1)};
    }
    QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return index_.column(); }
    int rowIndex() const override { return index_.row(); }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface* table() const override { return GridOf(view_); }

    QStringList actionNames() const override {
        if (TickBox()) return {toggleAction()};
        if (Choice()) return {pressAction()};
        return {};
    }
    void doAction(const QString& name) override {
        if (!isValid()) return;
        if (TickBox() && name == toggleAction()) {
            // As a click on the box: the window decides the tick, asking where it must.
            const bool checked = index_.data(Qt::CheckStateRole).toInt() == Qt::Checked;
            // The new state goes through the model's setData, the same path a click on the box
            // takes.
            view_->model()->setData(index_, checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
        } else if (Choice() && name == pressAction()) {
            // The cell is made current before the editor opens, so the editor opens on this cell
            // and not on the previous current one.
            view_->setCurrentIndex(index_);
            view_->edit(index_);
        }
    }
    QStringList keyBindingsForAction(const QString& name) const override {
        if (TickBox() && name == toggleAction()) return {QStringLiteral("Space")};
        if (Choice() && name == pressAction()) return {QStringLiteral("F4")};
        return {};
    }

private:
    // The cell is a box only when it is in the tick column and the model gives it a check state.
    bool TickBox() const {
        return isValid() && index_.column() == RowsModel::ColCheck &&
               index_.data(Qt::CheckStateRole).isValid();
    }
    // The cell is a choice only when it is in the GTIN column and the model flags it through
    // MultiRole.
    bool Choice() const {
        return isValid() && index_.column() == RowsModel::ColGtin &&
               index_.data(RowsModel::MultiRole).toBool();
    }

    // A persistent index follows its line when lines above it are inserted or removed.
    QPersistentModelIndex index_;
};

// The grid itself: a table of the cells above under their column headers. Selection does not exist in
// this grid, so none is reported and none can be made.
class Grid : public QAccessibleWidget, public QAccessibleTableInterface {
public:
    explicit Grid(QTableView* view) : QAccessibleWidget(view, QAccessible::Table) {}
    // Every interface this grid registered for its children is unregistered with it.
    ~Grid() override { Forget(); }

    void* interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::TableInterface) return static_cast<QAccessibleTableInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    // The header line and the line-header column add one to each count; for example, 10 lines and
    // 3 columns give 11 * 4 = 44 children.
    int childCount() const override { return (rowCount() + 1) * (columnCount() + 1); }
    QAccessibleInterface* child(int number) const override {
        const int columns = columnCount();
        if (number < 0 || number >= childCount()) return nullptr;
        // A row or column of -1 means the header line or the line-header column, and both are -1
        // for the corner, which becomes a horizontal header with section -1.
        const int row = number / (columns + 1) - 1;
        const int column = number % (columns + 1) - 1;
        if (const auto known = children_.constFind(number); known != children_.constEnd()) {
            QAccessibleInterface* kept = QAccessible::accessibleInterface(*known);
            // Without a reader listening the view sends no news of its lines, and a cell kept from
            // before may stand for another line now, or for none.
            const auto* cell = dynamic_cast<const GridCell*>(kept);
            // Headers are reused as kept, but a cached cell is returned only while it is valid and
            // still at this row and column.
            if (!cell || (cell->isValid() && cell->rowIndex() == row && cell->columnIndex() == column))
                return kept;
            // The stale cell is unregistered, which deletes it, and a new one is made below for
            // the same number.
            QAccessible::deleteAccessibleInterface(*known);
            children_.remove(number);
        }
        QAccessibleInterface* made = nullptr;
        if (row >= 0 && column >= 0)
            made = new GridCell(View(), View()->model()->index(row, column));
        else if (row < 0)
            made = new GridHeader(View(), column, Qt::Horizontal);
        else
            made = new GridHeader(View(), row, Qt::Vertical);
        // Registering gives the new part an id, which the hash keeps so later calls reuse the part
        // and Forget can delete it.
        children_.insert(number, QAccessible::registerAccessibleInterface(made));
        return made;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        const int columns = columnCount();
        // A valid cell's number follows from its position; headers and cells that turned invalid
        // are found by searching the hash.
        if (const auto* cell = dynamic_cast<const GridCell*>(child); cell && cell->isValid())
            return ChildNumber(cell->rowIndex(), cell->columnIndex(), columns);
        for (auto it = children_.constBegin(); it != children_.constEnd(); ++it)
            if (QAccessible::accessibleInterface(*it) == child) return it.key();
        return -1;
    }
    // The current cell, while the grid has the focus.
    QAccessibleInterface* focusChild() const override {
        const QModelIndex current = View()->currentIndex();
        // Without focus, or with no current index, no child is reported as focused.
        return View()->hasFocus() && current.isValid() ? cellAt(current.row(), current.column()) : nullptr;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        const QPoint global(x, y);
        const QHeaderView* header = View()->horizontalHeader();
        if (const QPoint at = header->mapFromGlobal(global);
            header->isVisible() && header->rect().contains(at)) {
            const int section = header->logicalIndexAt(at.x());
            return section < 0 ? nullptr : child(section + 1);
        }
        // The point is mapped into viewport coordinates because indexAt works in those.
        const QModelIndex index = View()->indexAt(View()->viewport()->mapFromGlobal(global));
        return index.isValid() ? cellAt(index.row(), index.column()) : nullptr;
    }

    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }
    QAccessibleInterface* cellAt(int row, int column) const override {
        if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount()) return nullptr;
        // Cells are fetched through child, so cellAt and child share one cache and return the same
        // object for a cell.
        return child(ChildNumber(row, column, columnCount()));
    }
    int selectedCellCount() const override { return 0; }
    QList<QAccessibleInterface*> selectedCells() const override { return {}; }
    QString columnDescription(int column) const override {
        return View()->model() ? View()->model()->headerData(column, Qt::Horizontal).toString() : QString();
    }
    QString rowDescription(int) const override { return {}; }
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override { return 0; }
    // With no model both counts are 0, so the grid has a single child, the corner.
    int columnCount() const override { return View()->model() ? View()->model()->columnCount() : 0; }
    int rowCount() const override { return View()->model() ? View()->model()->rowCount() : 0; }
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override { return {}; }
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int) const override { return false; }
    bool selectRow(int) override { return false; }
    bool selectColumn(int) override { return false; }
    bool unselectRow(int) override { return false; }
    bool unselectColumn(int) override { return false; }

    void modelChange(QAccessibleTableModelChangeEvent* event) override {
        // The cells read the model as it is, so a change of data needs nothing; lines that come or go
        // renumber the children, and the cells are made afresh when next asked for.
        if (event->modelChangeType() != QAccessibleTableModelChangeEvent::DataChanged) Forget();
    }

private:
    // The widget is the view passed to the constructor.
    QTableView* View() const { return static_cast<QTableView*>(widget()); }

    void Forget() {
        // The hash is taken out and left empty first; each id it held is then unregistered, which
        // deletes that interface.
        const auto ids = std::exchange(children_, {});
        for (const QAccessible::Id id : ids)
            QAccessible::deleteAccessibleInterface(id);
    }

    // The hash is mutable because child, a const method, fills it on demand.
    mutable QHash<int, QAccessible::Id> children_;
};

QAccessibleInterface* Factory(const QString& key, QObject* object) {
    // The factory key is the class name, and only the view named RowsGrid gets the custom table.
    if (key == QLatin1String("QTableView")) {
        auto* view = qobject_cast<QTableView*>(object);
        if (view && view->objectName() == QLatin1String("RowsGrid")) return new Grid(view);
    } else if (key == QLatin1String("QFrame")) {
        auto* frame = qobject_cast<QFrame*>(object);
        if (frame && frame->objectName() == QLatin1String("StatusBar"))
            return new QAccessibleWidget(frame, QAccessible::StatusBar);
    }
    // Returning null leaves every other object to the other factories and Qt's default interfaces.
    return nullptr;
}

}  // namespace

void InstallAccessibility() {
    // The static's initializer runs once, so repeated calls install the factory and call
    // GuardPasswordBoxEvents only the first time.
    static const bool installed = [] {
        QAccessible::installFactory(&Factory);
        GuardPasswordBoxEvents();
        return true;
    }();
    (void)installed;
}

}  // namespace hm::ui
