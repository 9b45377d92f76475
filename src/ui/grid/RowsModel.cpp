/*
 * Presents a list of shared GtinRow objects as a table and keeps the view in step with them. Each
 * appended row gets a change listener bound to its line number. A notification bumps a generation
 * counter, corrects the running count of ticked rows, and emits dataChanged plus one of the
 * model's own signals. The model never ticks a row itself: setData on the tick column only emits
 * CheckClicked, while an edit of the GTIN column sets the row's selected option directly. Clear
 * and the destructor unsubscribe every listener before the rows are let go.
 */
#include "ui/grid/RowsModel.h"

#include <QColor>
#include <QStringList>
#include <QTextDocument>

#include <algorithm>

#include "common/Text.h"
#include "ui/commands/Async.h"
#include "ui/commands/Leftovers.h"
#include "ui/grid/Brushes.h"

namespace hm {

namespace {

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

// A tooltip that looks like markup would be read as markup: the row's texts come from outside. A row
// without evidence has no tooltip at all, not an empty box.
QVariant PlainTip(const std::string& text) {
    if (text.empty()) return {};
    return Qt::convertFromPlainText(Q(text), Qt::WhiteSpaceNormal);
}

// Returns the position of the row's selected option in its option list, or −1 when none matches.
// The delegate uses it as the choice box's current index.
int SelectedIndex(const GtinRow& row) {
    for (std::size_t i = 0; i < row.Options.size(); ++i)
        if (row.Options[i] == row.SelectedOption()) return static_cast<int>(i);
    return -1;
}

}  // namespace

RowsModel::RowsModel(QObject* parent) : QAbstractTableModel(parent) {}

RowsModel::~RowsModel() {
    Unsubscribe();
}

// shown_[i] holds the listener of rows_[i]. This must run while both vectors are still full.
void RowsModel::Unsubscribe() {
    for (std::size_t i = 0; i < rows_.size(); ++i)
        rows_[i]->UnsubscribePropertyChanged(shown_[i].listener);
}

void RowsModel::Clear() {
    // An empty model skips the reset, so the view is not reset for nothing.
    if (rows_.empty()) return;
    beginResetModel();
    // A new generation makes the cached widest lines stale.
    ++generation_;
    Unsubscribe();
    // Nothing refers to the rows any more but what other holders keep: the many rows of a big result
    // are freed off the UI thread.
    ui::Leftovers::FreeInBackground(rows_);
    shown_.clear();
    // With no rows, nothing is ticked.
    checkedValid_ = 0;
    endResetModel();
}

void RowsModel::Append(GtinRowList rows) {
    if (rows.empty()) return;
    const int first = size();
    beginInsertRows({}, first, first + static_cast<int>(rows.size()) - 1);
    ++generation_;
    rows_.reserve(rows_.size() + rows.size());
    shown_.reserve(shown_.size() + rows.size());
    for (GtinRowPtr& row : rows) {
        const int line = size();
        Shown s;
        // The captured line is the row's index at append time. It stays right because rows_ only
        // grows at the end or is cleared whole, and both Clear and the destructor unsubscribe
        // first.
        s.listener = row->SubscribePropertyChanged(
            [this, line](GtinRow&, std::string_view property) { RowNotified(line, property); });
        // counted records whether this row is in checkedValid_, so later notifications move the
        // total by exactly one.
        s.counted = row->Ticked();
        checkedValid_ += s.counted ? 1 : 0;
        rows_.push_back(std::move(row));
        shown_.push_back(s);
    }
    endInsertRows();
}

const std::vector<int>& RowsModel::WidestLines(int column, int perLook) const {
    static const std::vector<int> none;
    // Cache slots are barcode 0, GTIN 1 and size 2; 3 means the column is not fitted, and it gets
    // the empty list.
    const std::size_t at = column == ColBarcode ? 0 : column == ColGtin ? 1 : column == ColSize ? 2 : 3;
    if (at == 3) return none;
    // The columns are fitted one after another: one walk over the rows serves them all.
    if (widest_.generation == generation_ && widest_.perLook == perLook) return widest_.lines[at];
    // Characters as the toolkit counts them, not bytes: a size may be written in Cyrillic.
    const auto length = [](std::string_view text) { return static_cast<int>(Utf16Length(text)); };
    struct Candidate {
        int length;
        int line;
    };
    // The barcode and the size have one look each, the GTIN four.
    std::vector<Candidate> looks[6];
    for (int line = 0; line < size(); ++line) {
        const GtinRow& row = *rows_[static_cast<std::size_t>(line)];
        looks[0].push_back({length(row.Barcode), line});
        looks[1].push_back({length(row.Size), line});
        int gtin = 0;
        for (const GtinOptionPtr& o : row.Options)
            gtin = std::max(gtin, length(o->DisplayText()));
        // The GTIN look index is 2 for plain, 3 for multi, 4 for a hidden link and 5 for both. Its
        // length is that of the row's longest option, or 0 when it has none.
        looks[2 + (row.Multi() ? 1 : 0) + (row.LinkHidden() ? 2 : 0)].push_back({gtin, line});
    }
    const auto widest = [perLook](std::vector<Candidate>& candidates, std::vector<int>& lines) {
        // A negative perLook counts as 0. A look with fewer rows than perLook gives all of them.
        const auto count = std::min(candidates.size(), static_cast<std::size_t>(std::max(perLook, 0)));
        // Only the first count entries are put in order, longest first; equal lengths come in no
        // set order.
        std::partial_sort(candidates.begin(), candidates.begin() + static_cast<std::ptrdiff_t>(count),
                          candidates.end(),
                          [](const Candidate& a, const Candidate& b) { return a.length > b.length; });
        for (std::size_t i = 0; i < count; ++i)
            lines.push_back(candidates[i].line);
    };
    // Empties all three lists before refilling them. The GTIN list takes up to perLook lines from
    // each of its four looks, so perLook 2 gives up to 8 GTIN lines. No line appears twice, since
    // each row is in exactly one look.
    widest_.lines = {};
    widest(looks[0], widest_.lines[0]);
    widest(looks[1], widest_.lines[2]);
    for (int look = 2; look < 6; ++look)
        widest(looks[look], widest_.lines[1]);
    // Records what the lists were built for, so the next column's call returns from the cache.
    widest_.generation = generation_;
    widest_.perLook = perLook;
    return widest_.lines[at];
}

void RowsModel::RowNotified(int line, std::string_view property) {
    // Any property change may alter texts or looks, so the widest-lines cache is dropped.
    ++generation_;
    Shown& s = shown_[static_cast<std::size_t>(line)];
    const bool counted = rows_[static_cast<std::size_t>(line)]->Ticked();
    // The ticked total moves only when the tick differs from what was last counted for this line.
    if (counted != s.counted) {
        checkedValid_ += counted ? 1 : -1;
        s.counted = counted;
    }
    // Every cell of the line is refreshed, since one property can change the colour, text and
    // tooltip of all of them.
    emit dataChanged(index(line, 0), index(line, ColumnCount - 1));
    // Check goes to TickChanged, every other property to LineTextChanged, and Selected also to
    // HighlightChanged.
    if (property == "Check")
        emit TickChanged(line);
    else
        emit LineTextChanged(line);
    if (property == "Selected") emit HighlightChanged(line);
}

int RowsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : size();
}

int RowsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant RowsModel::data(const QModelIndex& index, int role) const {
    // Rows past the end give no data instead of reading out of range.
    if (!index.isValid() || index.row() >= size()) return {};
    const GtinRow& row = *rows_[static_cast<std::size_t>(index.row())];
    const int column = index.column();
    switch (role) {
        case Qt::DisplayRole:
            switch (column) {
                case ColBarcode:
                    return Q(row.Barcode);
                case ColGtin:
                    // A row with several options shows KeyGtin, any other row GtinText.
                    return Q(row.Multi() ? row.KeyGtin() : row.GtinText());
                case ColName:
                    return Q(row.Name);
                case ColSize:
                    return Q(row.Size);
                default:
                    return {};
            }
        case Qt::CheckStateRole:
            // Rows that cannot be ticked have no check state at all, so the delegate draws no box
            // and ignores clicks there.
            if (column != ColCheck || !row.CanCheck()) return {};
            return row.Check() ? Qt::Checked : Qt::Unchecked;
        case Qt::BackgroundRole: {
            const std::uint32_t argb = row.RowBrush();
            // A fully transparent brush gives no colour, and the delegate then leaves the cell
            // unfilled.
            if (qAlpha(argb) == 0) return {};
            return ui::Argb(argb);
        }
        case Qt::ToolTipRole:
            switch (column) {
                case ColCheck:
                    return row.CanCheck() ? QVariant(QString::fromUtf8(kCheckTip)) : QVariant();
                case ColGtin:
                    // A multi-option GTIN cell carries the choice tip. The delegate hides it
                    // outside the drawn box.
                    return row.Multi() ? QVariant(QString::fromUtf8(kChoiceTip)) : PlainTip(row.Tip());
                case ColBarcode:
                case ColName:
                    return PlainTip(row.Tip());
                default:
                    return {};
            }
        case Qt::AccessibleTextRole:
            // What a screen reader says of the cell where its text alone would mislead: a tick box says
            // which line it ticks, as every line's box reads alike otherwise.
            if (column == ColCheck && row.CanCheck())
                return QString::fromUtf8(kCheckTip) + QStringLiteral(": ") + LineName(index.row());
            if (column == ColGtin && row.Multi())
                return QStringLiteral("%1 — выбор из %2 GTIN").arg(Q(row.KeyGtin())).arg(row.Options.size());
            return {};
        case Qt::AccessibleDescriptionRole: {
            // What the line's colour means, then its evidence, which the mouse finds in the tooltip; for
            // every cell of the line.
            const QString tip = Q(row.Tip());
            // Without evidence only the meaning is given; with it, the evidence follows on a new
            // line.
            return tip.isEmpty() ? LineMeaning(index.row()) : LineMeaning(index.row()) + u'\n' + tip;
        }
        case HighlightRole:
            return row.Selected();
        case MultiRole:
            return row.Multi();
        case LinkHiddenRole:
            return row.LinkHidden();
        case OptionsRole: {
            QStringList gtins;
            gtins.reserve(static_cast<qsizetype>(row.Options.size()));
            for (const GtinOptionPtr& o : row.Options)
                gtins << Q(o->DisplayText());
            return gtins;
        }
        case SelectedIndexRole:
            // Gives −1 when no option matches the selection.
            return SelectedIndex(row);
        default:
            return {};
    }
}

// Returns the barcode alone when the key GTIN is empty, otherwise the barcode followed by the
// GTIN. It serves the vertical headers and the tick boxes' spoken names.
QString RowsModel::LineName(int line) const {
    const GtinRow& row = *rows_.at(static_cast<std::size_t>(line));
    const std::string gtin = row.KeyGtin();
    return gtin.empty() ? Q(row.Barcode) : QStringLiteral("%1, GTIN %2").arg(Q(row.Barcode), Q(gtin));
}

QString RowsModel::LineMeaning(int line) const {
    const GtinRow& row = *rows_.at(static_cast<std::size_t>(line));
    // The legend's words where the legend has them; every mark the line carries, not only the one
    // colour that wins on the screen.
    QStringList parts;
    // Each mark is tested on its own, so a line can collect several. The confirmed text is added
    // only when none of the first five applies.
    if (row.Options.empty()) parts << QStringLiteral("GTIN не найден");
    if (row.Multi()) parts << QStringLiteral("проверьте: несколько GTIN — выберите в списке");
    // Low confirmations is reported only for an invalid row that has at least one confirmation.
    if (!row.Valid && row.Confirmations > 0) parts << QStringLiteral("проверьте: мало подтверждений");
    if (!row.SharedGtins().empty()) parts << QStringLiteral("один GTIN на несколько ШК — проверьте");
    if (row.GtinInCard) parts << QStringLiteral("GTIN уже стоит в карточке — не трогаем");
    if (parts.isEmpty()) parts << QStringLiteral("подтверждён — проставляется");
    if (row.Selected()) parts << QStringLiteral("подсвечена: тот же GTIN, что в нажатой строке");
    if (row.LinkHidden())
        parts << QStringLiteral("⚠ ") +
                     QString::fromUtf8(GtinRow::kLinkHiddenTip.data(),
                                       static_cast<qsizetype>(GtinRow::kLinkHiddenTip.size()));
    return parts.join(QStringLiteral("; "));
}

QVariant RowsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // The line headers are not shown; a screen reader reads them as the name of each line.
    if (orientation == Qt::Vertical)
        return role == Qt::DisplayRole && section >= 0 && section < size() ? QVariant(LineName(section))
                                                                           : QVariant();
    if (role != Qt::DisplayRole) return {};
    switch (section) {
        case ColCheck:
            return QStringLiteral("✓");
        case ColBarcode:
            return QStringLiteral("Баркод");
        case ColGtin:
            return QStringLiteral("GTIN");
        case ColName:
            return QStringLiteral("Название");
        case ColSize:
            return QStringLiteral("Размер");
        default:
            return {};
    }
}

Qt::ItemFlags RowsModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    const GtinRow& row = *rows_[static_cast<std::size_t>(index.row())];
    // Every valid cell is enabled but none is selectable.
    Qt::ItemFlags f = Qt::ItemIsEnabled;
    if (index.column() == ColCheck && row.CanCheck()) f |= Qt::ItemIsUserCheckable;
    // Only multi-option GTIN cells are editable, and that is what lets the view open the
    // delegate's editor.
    if (index.column() == ColGtin && row.Multi()) f |= Qt::ItemIsEditable;
    return f;
}

bool RowsModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || index.row() >= size()) return false;
    GtinRow& row = *rows_[static_cast<std::size_t>(index.row())];
    if (index.column() == ColCheck && role == Qt::CheckStateRole) {
        // The row is not ticked here. The click is reported and false returned, and whatever
        // handles CheckClicked decides what happens.
        if (row.CanCheck()) emit CheckClicked(index.row());
        return false;
    }
    if (index.column() == ColGtin && role == Qt::EditRole && row.Multi()) {
        const int i = value.toInt();
        // An out-of-range index, such as −1 from a box showing no item, is refused and the row
        // keeps its option.
        if (i < 0 || i >= static_cast<int>(row.Options.size())) return false;
        row.SetSelectedOption(row.Options[static_cast<std::size_t>(i)]);
        return true;
    }
    return false;
}

}  // namespace hm
