#pragma once
// The watch grid's row bookkeeping: every row record the grid owns, by row number (a
// deleted row keeps its number), the live rows of each script, and the record behind each
// grid row (by the grid's stable row object, never by a view position); and the text
// colours that mark a script held more than once and the call and put rows.

#include "quotix/grid/grid_floor.h"

#include <QColor>

#include <cstdint>
#include <map>

#include "quotix/model/script_key.h"
#include "quotix/model/watch_row.h"

namespace VRK::UI {
class CVRKPGridRow;
}

namespace VRK::Quotix {

// A COLORREF (0x00BBGGRR) as a colour; -1 is none (the grid's own).
QColor ColorFromRef(std::int32_t colorRef);

// The colours the row tables paint with (the watch's settings).
struct RowColorSettings {
    bool DuplicateHighlight = true;
    std::int32_t DuplicateColor = 0x00FFFF;
    std::int32_t CallColor = -1;
    std::int32_t PutColor = -1;
    std::int32_t ReferenceTextColor = -1;  // a call or put colour equal to this is not chosen
};

// What the row tables ask of the grid window (its row view implements it).
// Thread: the UI thread.
class IWatchRowPainter {
public:
    virtual ~IWatchRowPainter() = default;
    // Repaints the row when it is in view.
    virtual void RedrawRow(UI::CVRKPGridRow* row) = 0;
};

// Thread: the UI thread (the grid's); no lock.
class CWatchRowTables {
public:
    // painter: null repaints nothing.
    explicit CWatchRowTables(IWatchRowPainter* painter = nullptr) : m_painter(painter) {}
    CWatchRowTables(const CWatchRowTables&) = delete;
    CWatchRowTables& operator=(const CWatchRowTables&) = delete;

    RowColorSettings Colors;

    // A copy of the row, last; with place, moved to the first live number after position
    // (the rows from there on move one live slot later). Returns the stored copy, or null
    // when the tables are out of step and nothing was added.
    WatchRow* RegisterRow(const WatchRow& row, bool place, int position);
    WatchRow* FindRowByGridRow(const UI::CVRKPGridRow* gridRow) const;
    // The next live row of the script after rowNumber (-1 to start); rowNumber follows it.
    WatchRow* NextRowOfScript(const ScriptKey& key, int& rowNumber) const;
    // Lists the row under its key and paints its text colours (and a duplicate's).
    void IndexRowByKey(WatchRow& row);
    // Takes the row off its key's list; a script left in one row loses its duplicate colour.
    void UnindexRowByKey(WatchRow& row);
    bool IsIndexed(const WatchRow& row) const;
    // The grid row behind a record moved (a detached row went into the grid).
    void MoveGridRow(const UI::CVRKPGridRow* from, UI::CVRKPGridRow* to);
    void ForgetGridRow(const UI::CVRKPGridRow* gridRow) { m_rowsByGridRow.erase(gridRow); }
    // Recolours the rows of every duplicated script after a colour setting changed.
    void ApplyOptionColors();

    const std::map<int, WatchRow>& RowTable() const { return m_rowTable; }
    std::map<int, WatchRow>& RowTable() { return m_rowTable; }
    const std::map<ScriptKey, std::map<int, WatchRow*>, ScriptKeyOrder>& RowsByKey() const { return m_rowsByKey; }
    const std::map<const UI::CVRKPGridRow*, WatchRow*>& RowsByGridRow() const { return m_rowsByGridRow; }
    int NextRowNumber() const { return m_nextRowNumber; }
    void Clear();

private:
    // Every cell the default text colour, but the strike and option of a call or put row.
    void PaintPlain(WatchRow& row);
    void PaintDuplicate(WatchRow& row);
    void RedrawRow(WatchRow& row);

    std::map<int, WatchRow> m_rowTable;
    std::map<ScriptKey, std::map<int, WatchRow*>, ScriptKeyOrder> m_rowsByKey;
    std::map<const UI::CVRKPGridRow*, WatchRow*> m_rowsByGridRow;
    int m_nextRowNumber = 0;
    IWatchRowPainter* m_painter;
};

}  // namespace VRK::Quotix
