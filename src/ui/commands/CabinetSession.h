#pragma once
// What the window's commands share: the cabinets as last read, the current cabinet, the snapshot of
// its cards, and the result rows, whose every change recounts the ticks and
// saves the cabinet's find result. UI thread only.
#include <QObject>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "common/Json.h"
#include "matching/GtinRow.h"
#include "storage/HmCabinet.h"
#include "ui/commands/Generation.h"

namespace hm {

class RowsModel;
struct FindCacheFile;

namespace ui {

class CabinetSession : public QObject {
    Q_OBJECT

public:
    explicit CabinetSession(QObject* parent = nullptr);
    // Waits for the saves taken so far.
    ~CabinetSession() override;

    // The result rows: the same object for the session's whole life.
    RowsModel* GridRows() const noexcept { return gridRows_; }
    const std::vector<HmCabinet>& Cabinets() const noexcept { return cabinets_; }
    const std::optional<HmCabinet>& CurrentCabinet() const noexcept { return currentCabinet_; }
    // CurrentCabinet's place in Cabinets, -1 for none.
    int CurrentIndex() const noexcept { return currentIndex_; }
    const std::vector<Json>& CardSnapshot() const noexcept { return cardSnapshot_; }

    void SetCabinets(std::vector<HmCabinet> cabinets);
    // Lets go of the current cabinet (see Forget), then takes the cabinet at that place, if there is one.
    void Choose(int index);
    // The session lets go of the current cabinet: its rows (a due save written first) and cards.
    void Forget();

    void SetCardSnapshot(std::vector<Json> cards);
    // Lets go of the cards; they are freed off the UI thread, since the cards of a big cabinet take a
    // while, and the memory goes back to the system.
    void ReleaseCards();

    // Empties the rows, a due save written first.
    void ClearRows();
    // How many times the rows were emptied: a restore whose rows were cleared before they came is not
    // shown.
    std::uint64_t RowsCleared() const noexcept { return rowsCleared_; }
    // Recounts the ticked valid rows (Counted) and saves the current cabinet's find result. Saves are
    // gathered into one at the end of the current event-loop turn (see ScheduleSave).
    void UpdateSel();
    // Fills the emptied grid with a whole result and saves it as UpdateSel does; `saved` is the same
    // rows' saved form, made beside them off the UI thread, and is what the save writes unless a row
    // changes before it is written (then the rows are copied as usual).
    void ShowRows(GtinRowList rows, std::shared_ptr<const FindCacheFile> saved);
    // Fills the emptied grid with rows read back from the cabinet's saved result, which they equal, so
    // nothing is saved (the file keeps its bytes and its time); a later change of a row saves as usual.
    void ShowSavedRows(GtinRowList rows);
    // Writes a due save and waits until every save taken so far is on the disk: before the cabinet's
    // folder is moved or deleted, and when the window goes.
    void FinishSaves();
    // The words of a restore of the saved result: the cabinet choice takes the generation as it starts
    // the restore, and any later choice, Find or status bumps it. A restore that comes back out of date
    // says nothing, for its words would come after the newer ones and replace them. From any thread.
    Generation& RestoreWords() noexcept { return restoreWords_; }
    // Find-cache saves written since the session was made (tests and benchmarks watch the coalescing).
    int FindCacheSaves() const noexcept { return findCacheSaves_; }

signals:
    void Counted(int checkedValid);

private:
    // The saves of one burst of row notifications become one: the first marks a save as due and posts
    // it to the end of the turn; what it writes is what the last save of the burst would have written.
    // A due save is written before the rows leave (and so before the cabinet changes) and when the
    // window closes.
    void ScheduleSave();
    void FlushSave();

    RowsModel* gridRows_ = nullptr;
    std::vector<HmCabinet> cabinets_;
    std::optional<HmCabinet> currentCabinet_;
    int currentIndex_ = -1;
    std::vector<Json> cardSnapshot_;
    bool saveDue_ = false;
    // What the due save writes when nothing has changed since the rows came with it.
    std::shared_ptr<const FindCacheFile> taken_;
    std::uint64_t rowsCleared_ = 0;
    int findCacheSaves_ = 0;
    Generation restoreWords_;
};

}  // namespace ui
}  // namespace hm
