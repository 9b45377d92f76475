#pragma once
// The result rows as the grid sees them: one line per row, five columns, every cell's look taken from
// the row's properties. A row's change notification redraws its line (dataChanged) and reaches the
// window through the signals below; the tick counter is kept up to date on the way, so counting never
// walks all rows.
#include <QAbstractTableModel>

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "matching/GtinRow.h"

namespace hm {

class RowsModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { ColCheck, ColBarcode, ColGtin, ColName, ColSize, ColumnCount };
    enum Role {
        MultiRole = Qt::UserRole + 1,  // bool: the GTIN cell is a choice box
        LinkHiddenRole,                // bool: the ⚠ mark shows
        OptionsRole,                   // QStringList: the GTINs of the choice box, in rank order
        SelectedIndexRole,             // int: the chosen option's place in that list, -1 for none
        HighlightRole,                 // bool: the line is highlighted (blue) by a GTIN link
    };

    static constexpr const char* kCheckTip = "Отметить строку в работу";
    static constexpr const char* kChoiceTip = "Найдено несколько GTIN — выберите, какой проставлять";

    explicit RowsModel(QObject* parent = nullptr);
    ~RowsModel() override;

    const GtinRowList& Rows() const noexcept { return rows_; }
    int size() const noexcept { return static_cast<int>(rows_.size()); }
    bool empty() const noexcept { return rows_.empty(); }
    const GtinRowPtr& At(int i) const { return rows_.at(static_cast<std::size_t>(i)); }

    // Drops every row and its subscription.
    void Clear();
    // Subscribes to each row's notifications, then shows the rows after the present ones.
    void Append(GtinRowList rows);
    // Rows whose tick is set and whose evidence is valid.
    int CheckedValid() const noexcept { return checkedValid_; }

    // The lines that may need the most room in a fitted column: for each look its cell can take (in the
    // GTIN column: a choice box or not, with the ⚠ mark or not), the `perLook` lines whose text there
    // has the most characters. A column's width is measured on these and the lines in sight, so the
    // widest text anywhere counts, and 20,000 lines cost no more than a screenful.
    // Valid until the rows or one of them change.
    const std::vector<int>& WidestLines(int column, int perLook) const;

    // What a line is called for a screen reader: its barcode, and its GTIN where it has one.
    QString LineName(int line) const;
    // What a line means, as its colour and its ⚠ mark tell it to the eye.
    QString LineMeaning(int line) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // The tick is one-way: a click on a tick box is announced through CheckClicked and stores nothing.
    // The GTIN choice (EditRole, the option's place) writes the row's chosen option.
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

signals:
    void CheckClicked(int line);
    // A shown line's tick, or its highlight, has changed; or what its cells say (its GTIN, its marks).
    void TickChanged(int line);
    void HighlightChanged(int line);
    void LineTextChanged(int line);

private:
    struct Shown {
        GtinRow::ListenerId listener = 0;
        bool counted = false;
    };

    void RowNotified(int line, std::string_view property);
    void Unsubscribe();

    GtinRowList rows_;
    std::vector<Shown> shown_;
    int checkedValid_ = 0;
    // Counts every change of the rows, so that what was worked out from them knows when it is stale.
    std::uint64_t generation_ = 0;
    struct Widest {
        std::uint64_t generation = ~std::uint64_t{0};
        int perLook = 0;
        std::array<std::vector<int>, 3> lines;  // barcode, GTIN, size
    };
    mutable Widest widest_;
};

}  // namespace hm
