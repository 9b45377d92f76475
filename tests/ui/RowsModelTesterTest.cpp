// Qt's own checks of the item-model contract over the rows model, through the changes the window puts it
// through: filled, appended to, ticked, a GTIN chosen, marked and highlighted, replaced, emptied. The
// tester stops the test at the first broken rule (signals out of order, an index past the end, a row
// count that disagrees with what was announced), which a view would otherwise meet as a crash or a stale
// line.
#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <string>
#include <vector>

#include "WindowFixture.h"
#include "matching/Codeweave.h"
#include "ui/grid/RowsModel.h"

namespace hm::test {
namespace {

GtinRowList Rows(const std::vector<RowSpec>& specs) {
    GtinRowList rows;
    for (const RowSpec& spec : specs)
        rows.push_back(MakeRow(spec));
    return rows;
}

TEST(RowsModelTester, KeepsTheModelContractThroughEveryChangeOfTheRows) {
    RowsModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

    // Filled, then more rows after the present ones; one GTIN held by two barcodes.
    model.Append(Rows({{"2000000000011", {"04600000000011"}},
                       {"2000000000028", {"04600000000028", "04600000000035"}, true, false},
                       {"2000000000035", {}, false, false}}));
    model.Append(Rows({{"2000000000042", {"04600000000011"}}}));
    ASSERT_EQ(model.rowCount(), 4);
    EXPECT_EQ(model.CheckedValid(), 2);

    // The shared-GTIN marks take the two automatic ticks away and redraw the lines they touch.
    EXPECT_EQ(Codeweave::MarkShared(model.Rows()), 2);
    EXPECT_EQ(model.CheckedValid(), 0);
    EXPECT_GT(changed.count(), 0);

    // Ticks by hand, a chosen GTIN through the choice box, a highlight and its clearing.
    model.At(0)->CheckedByUser = true;
    model.At(0)->SetCheck(true);
    EXPECT_TRUE(model.setData(model.index(1, RowsModel::ColGtin), 1, Qt::EditRole));
    EXPECT_EQ(model.At(1)->SelectedOption()->Gtin, "04600000000035");
    EXPECT_FALSE(model.setData(model.index(2, RowsModel::ColGtin), 0, Qt::EditRole));
    EXPECT_EQ(Codeweave::SelectLink(model.Rows(), *model.At(0)), 2);
    Codeweave::ClearLink(model.Rows());
    model.At(0)->SetCheck(false);
    EXPECT_EQ(model.CheckedValid(), 0);

    // Replaced, as Find and a cabinet switch do: the old rows' changes no longer reach the model.
    const GtinRowPtr old = model.At(0);
    model.Clear();
    model.Append(Rows({{"2000000000059", {"04600000000059"}}}));
    ASSERT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.CheckedValid(), 1);
    changed.clear();
    old->SetCheck(true);
    EXPECT_EQ(changed.count(), 0);
    model.At(0)->SetCheck(false);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(model.CheckedValid(), 0);

    model.Clear();
    EXPECT_EQ(model.rowCount(), 0);
}

}  // namespace
}  // namespace hm::test
