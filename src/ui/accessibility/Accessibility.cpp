#include "ui/accessibility/Accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QFrame>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QTableView>

#include <algorithm>
#include <utility>

#include "ui/accessibility/PasswordBoxEvents.h"
#include "ui/dialogs/ScrollPicture.h"
#include "ui/grid/RowsModel.h"
#include "ui/grid/RowsView.h"
#include "ui/window/MainWindow.h"

namespace hm::ui {

namespace {

// The grid's children are numbered as the view numbers them in its own accessibility events (the
// current cell's focus event names its child by number): a first row for the column headers and a first
// column for the line headers, hidden here but counted, then the cells line by line.
int ChildNumber(int row, int column, int columns) {
    return (row + 1) * (columns + 1) + column + 1;
}

QAccessibleInterface* GridOf(QTableView* view) {
    return view ? QAccessible::queryAccessibleInterface(view) : nullptr;
}

QRect GlobalRect(const QWidget* widget, QRect local) {
    return local.isNull() ? QRect() : local.translated(widget->mapToGlobal(QPoint(0, 0)));
}

// A part of the grid with nothing inside it and no object of its own: a header or a cell.
class GridPart : public QAccessibleInterface {
public:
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
        if (!header || section_ < 0) return {};
        // The line headers are not shown: a line's header stands where the line is.
        if (header->isHidden() && orientation_ == Qt::Vertical && isValid()) {
            const QAbstractItemModel* model = view_->model();
            if (section_ >= model->rowCount()) return {};
            const QRect line =
                view_->visualRect(model->index(section_, 0))
                    .united(view_->visualRect(model->index(section_, model->columnCount() - 1)));
            return GlobalRect(view_->viewport(), line);
        }
        if (header->isHidden()) return {};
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
        const QRect at = rect();
        st.invisible =
            at.isNull() || !view_ || !GlobalRect(view_->viewport(), view_->viewport()->rect()).intersects(at);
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

    bool isValid() const override { return view_ && index_.isValid(); }

    QString text(QAccessible::Text t) const override {
        if (!isValid()) return {};
        switch (t) {
            case QAccessible::Name: {
                const QString name = index_.data(Qt::AccessibleTextRole).toString();
                return name.isEmpty() ? index_.data(Qt::DisplayRole).toString() : name;
            }
            case QAccessible::Description: {
                // The line's description is read as the reader comes to the line, not again with each
                // move along it.
                const auto* rows = qobject_cast<const RowsView*>(view_.data());
                if (rows && !rows->Describes(index_)) return {};
                return index_.data(Qt::AccessibleDescriptionRole).toString();
            }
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
        // The current cell is the focus only while the grid has it: one focused object at a time.
        st.focused = view_->hasFocus() && view_->currentIndex() == index_;
        // A tick box and a choice are the inputs the grid has; the texts cannot be changed.
        st.readOnly = !TickBox() && !Choice();
        const QRect shown = GlobalRect(view_->viewport(), view_->viewport()->rect());
        st.invisible = !shown.intersects(rect());
        if (TickBox()) {
            st.checkable = true;
            st.checked = index_.data(Qt::CheckStateRole).toInt() == Qt::Checked;
        }
        st.hasPopup = Choice();
        st.selected = isSelected();
        return st;
    }
    void* interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::TableCellInterface) return static_cast<QAccessibleTableCellInterface*>(this);
        // Only a cell that does something offers an action.
        if (t == QAccessible::ActionInterface && (TickBox() || Choice()))
            return static_cast<QAccessibleActionInterface*>(this);
        return nullptr;
    }

    bool isSelected() const override { return isValid() && index_.data(RowsModel::HighlightRole).toBool(); }
    QList<QAccessibleInterface*> columnHeaderCells() const override {
        QAccessibleInterface* grid = GridOf(view_);
        if (!grid || !isValid()) return {};
        return {grid->child(index_.column() + 1)};
    }
    QList<QAccessibleInterface*> rowHeaderCells() const override {
        QAccessibleInterface* grid = GridOf(view_);
        if (!grid || !isValid()) return {};
        return {grid->child(ChildNumber(index_.row(), -1, view_->model()->columnCount()))};
    }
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
            view_->model()->setData(index_, checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
        } else if (Choice() && name == pressAction()) {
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
    bool TickBox() const {
        return isValid() && index_.column() == RowsModel::ColCheck &&
               index_.data(Qt::CheckStateRole).isValid();
    }
    bool Choice() const {
        return isValid() && index_.column() == RowsModel::ColGtin &&
               index_.data(RowsModel::MultiRole).toBool();
    }

    QPersistentModelIndex index_;
};

// The grid itself: a table of the cells above under their column headers, a header for each line. The
// highlighted lines are its selection; none can be made through it.
class Grid : public QAccessibleWidget, public QAccessibleTableInterface {
public:
    explicit Grid(QTableView* view) : QAccessibleWidget(view, QAccessible::Table) {}
    ~Grid() override { Forget(); }

    // While a cell is current, it is the focus, not the grid; an empty grid is the focus itself.
    QAccessible::State state() const override {
        QAccessible::State st = QAccessibleWidget::state();
        if (st.focused && View()->currentIndex().isValid()) st.focused = false;
        return st;
    }

    void* interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::TableInterface) return static_cast<QAccessibleTableInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    int childCount() const override { return (rowCount() + 1) * (columnCount() + 1); }
    QAccessibleInterface* child(int number) const override {
        const int columns = columnCount();
        if (number < 0 || number >= childCount()) return nullptr;
        const int row = number / (columns + 1) - 1;
        const int column = number % (columns + 1) - 1;
        if (const auto known = children_.constFind(number); known != children_.constEnd()) {
            QAccessibleInterface* kept = QAccessible::accessibleInterface(*known);
            // Without a reader listening the view sends no news of its lines, and a cell kept from
            // before may stand for another line now, or for none.
            const auto* cell = dynamic_cast<const GridCell*>(kept);
            if (!cell || (cell->isValid() && cell->rowIndex() == row && cell->columnIndex() == column))
                return kept;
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
        children_.insert(number, QAccessible::registerAccessibleInterface(made));
        return made;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        const int columns = columnCount();
        if (const auto* cell = dynamic_cast<const GridCell*>(child); cell && cell->isValid())
            return ChildNumber(cell->rowIndex(), cell->columnIndex(), columns);
        for (auto it = children_.constBegin(); it != children_.constEnd(); ++it)
            if (QAccessible::accessibleInterface(*it) == child) return it.key();
        return -1;
    }
    // The current cell, while the grid has the focus.
    QAccessibleInterface* focusChild() const override {
        const QModelIndex current = View()->currentIndex();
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
        const QModelIndex index = View()->indexAt(View()->viewport()->mapFromGlobal(global));
        return index.isValid() ? cellAt(index.row(), index.column()) : nullptr;
    }

    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }
    QAccessibleInterface* cellAt(int row, int column) const override {
        if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount()) return nullptr;
        return child(ChildNumber(row, column, columnCount()));
    }
    int selectedCellCount() const override { return selectedRowCount() * columnCount(); }
    QList<QAccessibleInterface*> selectedCells() const override {
        QList<QAccessibleInterface*> cells;
        for (const int row : selectedRows())
            for (int column = 0; column < columnCount(); ++column)
                cells << cellAt(row, column);
        return cells;
    }
    QString columnDescription(int column) const override {
        return View()->model() ? View()->model()->headerData(column, Qt::Horizontal).toString() : QString();
    }
    QString rowDescription(int row) const override {
        const auto* rows = qobject_cast<const RowsModel*>(View()->model());
        return rows && row >= 0 && row < rows->size() ? rows->LineMeaning(row) : QString();
    }
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override { return static_cast<int>(selectedRows().size()); }
    int columnCount() const override { return View()->model() ? View()->model()->columnCount() : 0; }
    int rowCount() const override { return View()->model() ? View()->model()->rowCount() : 0; }
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override {
        QList<int> rows;
        for (int row = 0; row < rowCount(); ++row)
            if (isRowSelected(row)) rows << row;
        return rows;
    }
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int row) const override {
        return View()->model() && View()->model()->index(row, 0).data(RowsModel::HighlightRole).toBool();
    }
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
    QTableView* View() const { return static_cast<QTableView*>(widget()); }

    void Forget() {
        const auto ids = std::exchange(children_, {});
        for (const QAccessible::Id id : ids)
            QAccessible::deleteAccessibleInterface(id);
    }

    mutable QHash<int, QAccessible::Id> children_;
};

// The status bar's frame, named after the message it shows: the label that shows it is not read out a
// second time after the frame's name.
class StatusBar : public QAccessibleWidget {
public:
    explicit StatusBar(QWidget* frame) : QAccessibleWidget(frame, QAccessible::StatusBar) {}

    int childCount() const override { return static_cast<int>(Children().size()); }
    QAccessibleInterface* child(int index) const override {
        const QList<QAccessibleInterface*> children = Children();
        return index >= 0 && index < children.size() ? children.at(index) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return static_cast<int>(Children().indexOf(const_cast<QAccessibleInterface*>(child)));
    }

private:
    QList<QAccessibleInterface*> Children() const {
        QList<QAccessibleInterface*> children;
        const QString name = text(QAccessible::Name);
        for (int i = 0; i < QAccessibleWidget::childCount(); ++i) {
            QAccessibleInterface* part = QAccessibleWidget::child(i);
            const auto* label = part ? qobject_cast<const QLabel*>(part->object()) : nullptr;
            if (part && !(label && label->text() == name)) children << part;
        }
        return children;
    }
};

// An announcement: a notification that draws nothing. It has no extent, so a reader that reads what
// is on the screen around it (Orca's status bar command reads what the status bar holds) does not find
// the text there once more; readers speak a notification as it appears, extent or not.
class Notice : public QAccessibleWidget {
public:
    explicit Notice(QWidget* line) : QAccessibleWidget(line, QAccessible::Notification) {}

    QRect rect() const override { return {}; }
};

// The toolkit's own interface of a control, passed through whole, for a program's interface that mends
// what a reader cannot get from it. The toolkit's interface stays registered under its own number: the
// parts it made may still name it.
class Mended : public QAccessibleInterface {
public:
    explicit Mended(QAccessibleInterface* own) : own_(own) {}

    bool isValid() const override { return own_->isValid(); }
    QObject* object() const override { return own_->object(); }
    QWindow* window() const override { return own_->window(); }
    QList<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(
        QAccessible::Relation match) const override {
        return own_->relations(match);
    }
    QAccessibleInterface* focusChild() const override { return own_->focusChild(); }
    QAccessibleInterface* childAt(int x, int y) const override { return own_->childAt(x, y); }
    QAccessibleInterface* parent() const override { return own_->parent(); }
    QAccessibleInterface* child(int index) const override { return own_->child(index); }
    int childCount() const override { return own_->childCount(); }
    int indexOfChild(const QAccessibleInterface* child) const override { return own_->indexOfChild(child); }
    QString text(QAccessible::Text t) const override { return own_->text(t); }
    void setText(QAccessible::Text t, const QString& text) override { own_->setText(t, text); }
    QRect rect() const override { return own_->rect(); }
    QAccessible::Role role() const override { return own_->role(); }
    QAccessible::State state() const override { return own_->state(); }
    QColor foregroundColor() const override { return own_->foregroundColor(); }
    QColor backgroundColor() const override { return own_->backgroundColor(); }
    void* interface_cast(QAccessible::InterfaceType t) override { return own_->interface_cast(t); }
    void virtual_hook(int id, void* data) override { own_->virtual_hook(id, data); }

protected:
    QAccessibleInterface* own_;
};

// The toolkit's interface of an object, as it would be without the program's factory.
QAccessibleInterface* ToolkitsOwn(QObject* object) {
    static bool asking = false;
    if (asking) return nullptr;
    asking = true;
    QAccessibleInterface* own = QAccessible::queryAccessibleInterface(object);
    asking = false;
    return own;
}

// A line edit whose text is read in one run of attributes. The toolkit answers an empty run at each
// offset, and Orca, joining the runs, reads the text one character short.
class LineBox : public Mended, public QAccessibleTextInterface {
public:
    using Mended::Mended;

    void* interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::TextInterface && Own()) return static_cast<QAccessibleTextInterface*>(this);
        return Mended::interface_cast(t);
    }

    // The toolkit describes a box by its placeholder whatever the box holds. Read after a filled box's
    // text, the placeholder sounds like more of it; and a password box, whose text a reader never says,
    // sounds empty: a filled one says instead that it holds a token (the program's one password box).
    QString text(QAccessible::Text t) const override {
        const auto* box = qobject_cast<const QLineEdit*>(own_->object());
        if (t == QAccessible::Description && box && !box->text().isEmpty() &&
            box->accessibleDescription().isEmpty())
            return box->echoMode() == QLineEdit::Normal ? QString() : QStringLiteral("токен введён");
        return own_->text(t);
    }

    QString attributes(int offset, int* startOffset, int* endOffset) const override {
        // No attribute differs along a line edit's text.
        (void)offset;
        *startOffset = 0;
        *endOffset = characterCount();
        return {};
    }

    void selection(int selectionIndex, int* startOffset, int* endOffset) const override {
        Own()->selection(selectionIndex, startOffset, endOffset);
    }
    int selectionCount() const override { return Own()->selectionCount(); }
    void addSelection(int startOffset, int endOffset) override {
        Own()->addSelection(startOffset, endOffset);
    }
    void removeSelection(int selectionIndex) override { Own()->removeSelection(selectionIndex); }
    void setSelection(int selectionIndex, int startOffset, int endOffset) override {
        Own()->setSelection(selectionIndex, startOffset, endOffset);
    }
    int cursorPosition() const override { return Own()->cursorPosition(); }
    void setCursorPosition(int position) override { Own()->setCursorPosition(position); }
    QString text(int startOffset, int endOffset) const override {
        return Own()->text(startOffset, endOffset);
    }
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType type, int* startOffset,
                             int* endOffset) const override {
        return Own()->textBeforeOffset(offset, type, startOffset, endOffset);
    }
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType type, int* startOffset,
                            int* endOffset) const override {
        return Own()->textAfterOffset(offset, type, startOffset, endOffset);
    }
    QString textAtOffset(int offset, QAccessible::TextBoundaryType type, int* startOffset,
                         int* endOffset) const override {
        return Own()->textAtOffset(offset, type, startOffset, endOffset);
    }
    int characterCount() const override { return Own()->characterCount(); }
    QRect characterRect(int offset) const override { return Own()->characterRect(offset); }
    int offsetAtPoint(const QPoint& point) const override { return Own()->offsetAtPoint(point); }
    void scrollToSubstring(int startIndex, int endIndex) override {
        Own()->scrollToSubstring(startIndex, endIndex);
    }

    using Mended::text;

private:
    QAccessibleTextInterface* Own() const { return own_->textInterface(); }
};

// A combo box the user cannot type in, whose chosen item is read as its text. The toolkit offers no
// selection of the box's list to a reader, so Orca has nowhere else to read the choice from.
class ChoiceBox : public Mended, public QAccessibleTextInterface {
public:
    using Mended::Mended;

    void* interface_cast(QAccessible::InterfaceType t) override {
        // A box one can type in is read through its line edit.
        if (t == QAccessible::TextInterface && Box() && !Box()->isEditable())
            return static_cast<QAccessibleTextInterface*>(this);
        return Mended::interface_cast(t);
    }

    QString text(int startOffset, int endOffset) const override {
        const QString chosen = Chosen();
        if (endOffset < 0 || endOffset > chosen.size()) endOffset = static_cast<int>(chosen.size());
        startOffset = std::clamp(startOffset, 0, endOffset);
        return chosen.mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return static_cast<int>(Chosen().size()); }
    QString attributes(int, int* startOffset, int* endOffset) const override {
        *startOffset = 0;
        *endOffset = characterCount();
        return {};
    }
    // Nothing of it can be selected, and there is no caret in it.
    void selection(int, int* startOffset, int* endOffset) const override { *startOffset = *endOffset = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}

    using Mended::text;

private:
    QComboBox* Box() const { return qobject_cast<QComboBox*>(own_->object()); }
    QString Chosen() const { return Box() ? Box()->currentText() : QString(); }
};

EventListener listener = nullptr;

// Whether anybody hears what is raised: without a reader or a listener the cells need not be made.
bool Heard() {
    return listener || QAccessible::isActive();
}

// What the toolkit raises by itself, for the listener alone.
void Overheard(QAccessibleEvent* event) {
    if (listener) listener(event);
}

QAccessibleInterface* Factory(const QString&, QObject* object) {
    // By type: a renamed control keeps what it reads as.
    if (auto* view = qobject_cast<RowsView*>(object)) return new Grid(view);
    if (auto* frame = qobject_cast<StatusFrame*>(object)) return new StatusBar(frame);
    // A notification, not an alert: Orca speaks an object that becomes showing only when it is one.
    if (auto* line = qobject_cast<Announcement*>(object)) return new Notice(line);
    if (auto* picture = qobject_cast<ScrollPicture*>(object))
        return new QAccessibleWidget(picture, QAccessible::Graphic);
    if (auto* window = qobject_cast<MainWindow*>(object))
        return new QAccessibleWidget(window, QAccessible::Window);
    if (qobject_cast<QLineEdit*>(object) || qobject_cast<QComboBox*>(object)) {
        QAccessibleInterface* own = ToolkitsOwn(object);
        if (!own) return nullptr;
        if (qobject_cast<QLineEdit*>(object)) return new LineBox(own);
        return new ChoiceBox(own);
    }
    return nullptr;
}

}  // namespace

void InstallAccessibility() {
    static const bool installed = [] {
        QAccessible::installFactory(&Factory);
        GuardPasswordBoxEvents();
        return true;
    }();
    (void)installed;
}

EventListener ListenToEvents(EventListener next) {
    return std::exchange(listener, next);
}

void Raise(QAccessibleEvent* event) {
    QAccessible::updateAccessibility(event);
    Overheard(event);
}

Announcement::Announcement(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(0, 0, 1, 1);
    hide();
}

void Announcement::Say(const QString& text) {
    // Readers present a notification as it appears: one already showing appears again.
    hide();
    setAccessibleName(text);
    show();
    if (isVisible()) {
        QAccessibleEvent shown(this, QAccessible::ObjectShow);
        Overheard(&shown);
    }
}

void Announcement::Clear() {
    if (isVisible()) {
        QAccessibleEvent hidden(this, QAccessible::ObjectHide);
        Overheard(&hidden);
    }
    hide();
    setAccessibleName({});
}

void SayCurrentCellFocused(QTableView* grid) {
    const QModelIndex current = grid->currentIndex();
    if (!Heard() || !current.isValid() || !grid->model()) return;
    QAccessibleEvent event(grid, QAccessible::Focus);
    event.setChild(ChildNumber(current.row(), current.column(), grid->model()->columnCount()));
    Raise(&event);
}

void SayDescriptionChanged(QTableView* grid, const QModelIndex& cell) {
    if (!Heard() || !cell.isValid() || !grid->model()) return;
    QAccessibleInterface* table = GridOf(grid);
    QAccessibleInterface* part =
        table ? table->child(ChildNumber(cell.row(), cell.column(), grid->model()->columnCount())) : nullptr;
    if (!part) return;
    QAccessibleEvent described(part, QAccessible::DescriptionChanged);
    Raise(&described);
}

void SayLineChanges(QTableView* grid, LineChanges changes) {
    // A burst such as "Отметить все" over many lines would flood the reader with events it cannot say.
    constexpr std::size_t kLimit = 100;
    if (!Heard()) return;
    QAccessibleInterface* table = GridOf(grid);
    if (!table || !table->tableInterface()) return;
    QAccessibleTableInterface* cells = table->tableInterface();
    for (std::vector<int>* lines : {&changes.ticks, &changes.highlights, &changes.texts}) {
        std::sort(lines->begin(), lines->end());
        lines->erase(std::unique(lines->begin(), lines->end()), lines->end());
    }
    const int rows = cells->rowCount();
    const QModelIndex current = grid->currentIndex();
    const int column = current.isValid() ? current.column() : RowsModel::ColCheck;
    const bool burst = changes.ticks.size() + changes.highlights.size() + changes.texts.size() > kLimit;
    if (burst) {
        QAccessibleTableModelChangeEvent reset(grid, QAccessibleTableModelChangeEvent::ModelReset);
        Raise(&reset);
    }
    const auto told = [&](int line) { return line >= 0 && line < rows && (!burst || line == current.row()); };
    for (const int line : changes.texts) {
        if (!told(line)) continue;
        // The header and the tick and GTIN cells are named after the GTIN; every cell describes the line.
        for (int c = -1; c < RowsModel::ColumnCount; ++c) {
            // Nothing for the cell a reader is on: Qt 6.4's AT-SPI bridge sends the object where the new
            // name or description belongs, and Orca fails on it. That cell is read anew when the focus
            // comes back to the grid, after the choice or the dialog that changed its line.
            if (c >= 0 && grid->hasFocus() && line == current.row() && c == current.column()) continue;
            QAccessibleInterface* part =
                c < 0 ? table->child(ChildNumber(line, -1, cells->columnCount())) : cells->cellAt(line, c);
            if (!part) continue;
            if (c < 0 || c == RowsModel::ColCheck || c == RowsModel::ColGtin) {
                QAccessibleEvent named(part, QAccessible::NameChanged);
                Raise(&named);
            }
            if (c >= 0) {
                QAccessibleEvent described(part, QAccessible::DescriptionChanged);
                Raise(&described);
            }
        }
    }
    for (const int line : changes.ticks) {
        if (!told(line)) continue;
        QAccessibleInterface* cell = cells->cellAt(line, RowsModel::ColCheck);
        if (!cell || !cell->state().checkable) continue;
        QAccessible::State changed;
        changed.checked = true;
        QAccessibleStateChangeEvent event(cell, changed);
        Raise(&event);
    }
    for (const int line : changes.highlights) {
        if (!told(line)) continue;
        QAccessibleInterface* cell = cells->cellAt(line, column);
        if (!cell) continue;
        // What the bridges carry of a selection change is the cell's "selected" state.
        QAccessibleEvent event(
            cell, cell->state().selected ? QAccessible::SelectionAdd : QAccessible::SelectionRemove);
        Raise(&event);
    }
}

}  // namespace hm::ui
