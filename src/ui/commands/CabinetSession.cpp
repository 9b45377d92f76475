#include "ui/commands/CabinetSession.h"

#include <memory>
#include <utility>

#include "matching/HmFindCache.h"
#include "storage/HmStore.h"
#include "ui/commands/Async.h"
#include "ui/commands/Leftovers.h"
#include "ui/grid/RowsModel.h"

namespace hm::ui {

CabinetSession::CabinetSession(QObject* parent) : QObject(parent) {
    setObjectName(QStringLiteral("CabinetSession"));
    gridRows_ = new RowsModel(this);
    // Every notification of a shown row redraws its line: the count and the save follow it.
    connect(gridRows_, &RowsModel::dataChanged, this, [this] { UpdateSel(); });
}

CabinetSession::~CabinetSession() {
    FinishSaves();
}

void CabinetSession::SetCabinets(std::vector<HmCabinet> cabinets) {
    cabinets_ = std::move(cabinets);
}

void CabinetSession::Choose(int index) {
    Forget();
    if (index >= 0 && index < static_cast<int>(cabinets_.size())) {
        currentIndex_ = index;
        currentCabinet_ = cabinets_[static_cast<std::size_t>(index)];
    }
}

void CabinetSession::Forget() {
    ClearRows();
    currentCabinet_.reset();
    currentIndex_ = -1;
    ReleaseCards();
}

void CabinetSession::SetCardSnapshot(std::vector<Json> cards) {
    cardSnapshot_ = std::move(cards);
}

void CabinetSession::ReleaseCards() {
    Leftovers::FreeInBackground(cardSnapshot_);
}

void CabinetSession::ClearRows() {
    ++rowsCleared_;
    FlushSave();
    gridRows_->Clear();
}

void CabinetSession::UpdateSel() {
    taken_.reset();
    emit Counted(gridRows_->CheckedValid());
    if (currentCabinet_ && !gridRows_->empty()) ScheduleSave();
}

void CabinetSession::ShowRows(GtinRowList rows, std::shared_ptr<const FindCacheFile> saved) {
    const bool whole = gridRows_->empty();
    gridRows_->Append(std::move(rows));
    UpdateSel();
    // Taken after UpdateSel, which forgets any form made earlier; kept only for rows that are the
    // grid's whole content.
    if (whole && saveDue_) taken_ = std::move(saved);
}

void CabinetSession::ShowSavedRows(GtinRowList rows) {
    gridRows_->Append(std::move(rows));
    emit Counted(gridRows_->CheckedValid());
}

void CabinetSession::ScheduleSave() {
    if (saveDue_) return;
    saveDue_ = true;
    QMetaObject::invokeMethod(
        this, [this] { FlushSave(); }, Qt::QueuedConnection);
}

void CabinetSession::FlushSave() {
    if (!saveDue_) return;
    saveDue_ = false;
    std::shared_ptr<const FindCacheFile> file = std::exchange(taken_, nullptr);
    if (!currentCabinet_) return;
    // Unless their saved form came with them, the rows are copied here, where they live; turning them
    // into the file's text and writing it, the costly part with many rows, goes to the save thread.
    if (!file) file = HmFindCache::SnapshotForSave(gridRows_->Rows());
    if (!file) return;
    // A cabinet that another window deleted meanwhile gets no folder back.
    SavePool().start([cabinet = *currentCabinet_, file] {
        if (HmStore::Holds(cabinet)) HmFindCache::Write(cabinet, *file);
    });
    ++findCacheSaves_;
}

void CabinetSession::FinishSaves() {
    FlushSave();
    SavePool().waitForDone();
}

}  // namespace hm::ui
