#pragma once
// Typing a script into a watch row key cell by key cell: what the end of a key cell's edit
// commits (each column's rule against the host's master, the refusal that reopens the cell,
// the next cell, the completion of the row from its contract), a list entry taken into a
// key cell, the whole row resolved again from its cells, the suggestion request of a key
// cell, and the incremental symbol search. All of it over the plain row model and a small
// view, so it runs without a display.

#include "quotix/grid/grid_floor.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "quotix/grid/watch_grid_rows.h"
#include "quotix/model/watch_row.h"

namespace VRK::UI {
class CHostApiTable;
class CVRKPGridModel;
class CVRKPGridRow;
}  // namespace VRK::UI

namespace VRK::Quotix {

class IWatchGridHub;

inline constexpr const char16_t* kOrderQtyCaption = u"WatchGrid";
inline constexpr const char16_t* kOrderQtyText = u"Set OrderQty must be proper Trading Unit Multiplier";
inline constexpr const char16_t* kRollOverCaption = u"RollOver";
inline constexpr const char16_t* kRollOverText =
    u"Please enter 'M' for monthly carry-forward \n'W' for weekly carry-forward ";
inline constexpr std::int32_t kSuggestionLimit = 30;

// The columns whose text at the start of an edit is kept for a restore.
bool IsRestoredKeyColumn(int column);
// The most characters a key cell holds (the width of its field in the row and the master's
// request), 0 for a column without a limit; longer text is cut there.
int KeyCellWidth(int column);

// What the key entry asks of the grid window. Thread: the UI thread.
class IKeyEntryView {
public:
    virtual ~IKeyEntryView() = default;
    virtual UI::CVRKPGridRow* CurrentRow() const = 0;
    virtual int CurrentColumn() const = 0;
    virtual void SelectCell(UI::CVRKPGridRow* row, int column, bool focus) = 0;
    // Opens the cell's editor with its suggestion list (a cell that may not open stays shut).
    virtual void OpenCell(UI::CVRKPGridRow* row, int column) = 0;
    virtual bool HasOpenEditor() const = 0;
    // Drops the open editor's suggestion list down.
    virtual void DropEditorList() = 0;
    // The item after the current one in the grid's order becomes current; the grid focused.
    virtual void SelectNextItem() = 0;
    virtual void FocusGrid() = 0;
    virtual void RedrawRow(UI::CVRKPGridRow* row) = 0;
    virtual void AdjustLayout() = 0;
    virtual bool IsColumnVisible(int column) const = 0;
    virtual void Beep() = 0;
    // button set 0 is OK alone; icon as the host's message box numbers them.
    virtual void MessageBox(const std::u16string& caption, const std::u16string& text, int icon) = 0;
    // The spreadsheet link rewrites the whole grid (while it is open).
    virtual void RewriteExcel() = 0;
};

// The per-grid state of key entry, as the grid keeps it.
struct KeyEntryState {
    QString EditOldValue;        // a key cell's text when its edit began
    bool EditingKeyCell = false;  // a refused cell reopens: keep EditOldValue
    bool ExcelOn = false;
    std::int32_t CallColor = -1;
    std::int32_t PutColor = -1;
};

// Thread: the UI thread (the grid's).
class CWatchKeyEntry {
public:
    // hub may be null (no net quantities).
    CWatchKeyEntry(UI::CVRKPGridModel& model, CWatchGridRows& rows, IKeyEntryView& view, const UI::CHostApiTable& host,
                   IWatchGridHub* hub, const GlobalWatchOptions& options);

    KeyEntryState State;

    // An editor opened on the cell: its text is kept unless a refused cell reopens.
    void BeginEdit(UI::CVRKPGridRow* row, int column);
    // Shift+Tab, or Esc over a cell that had a value: the text from the start of the edit.
    void RestoreCell(UI::CVRKPGridRow* row, int column);
    // The commit of a cell's edit with the typed text.
    void Commit(UI::CVRKPGridRow* row, int column, const QString& typed);
    // A text taken from a key cell's list into the current cell.
    void ApplyListChoice(const QString& text);
    // The row resolved against the master from all its key cells after editedColumn changed;
    // true when it now shows a resolved, subscribed script.
    bool ResolveRowFromCells(UI::CVRKPGridRow* row, int editedColumn);

private:
    QString Cell(const UI::CVRKPGridRow* row, int column) const;
    std::string Narrow(const UI::CVRKPGridRow* row, int column) const;
    void SetCell(UI::CVRKPGridRow* row, int column, const QString& text);
    void SetNumberCell(UI::CVRKPGridRow* row, int column, double value, int decimals);
    void EmptyCells(UI::CVRKPGridRow* row, std::initializer_list<int> columns);
    void EmptyAfter(UI::CVRKPGridRow* row, int accepted);
    void SetOptionCellsOpen(UI::CVRKPGridRow* row, bool open);
    WatchRow* RecordOf(const UI::CVRKPGridRow* row) const;
    void Reject(UI::CVRKPGridRow* row, int column, bool emptySymbol);
    // After an accepted exchange, type, symbol, option expiry or option type.
    void NextCell(UI::CVRKPGridRow* row, int accepted, int next, bool differs, bool alwaysOpen,
                  const std::function<void()>& onResolved);
    void NextRow(UI::CVRKPGridRow* row);
    void WriteNetQuantity(UI::CVRKPGridRow* row, const MasterRecord& master);
    // The completion steps; the commit says which.
    enum class Completion { IndexSymbol, Expiry, OptionExpiry, Strike, SecurityId };
    void Complete(UI::CVRKPGridRow* row, const MasterRecord& master, Completion kind);
    const MasterRecord* MasterById(const std::string& exchange, const std::string& securityId) const;
    bool ExchangeKnown(const std::string& exchange) const;

    void CommitExchange(UI::CVRKPGridRow* row, const QString& typed, bool changed, bool hadValue, bool differs);
    void CommitSecurityType(UI::CVRKPGridRow* row, const QString& typed, bool hadValue, bool differs);
    void CommitSymbol(UI::CVRKPGridRow* row, const QString& typed, bool hadValue, bool differs);
    void CommitExpiry(UI::CVRKPGridRow* row, const QString& typed, bool hadValue, bool differs);
    void CommitOptionType(UI::CVRKPGridRow* row, const QString& typed, bool hadValue, bool differs);
    void CommitStrike(UI::CVRKPGridRow* row, const QString& typed, bool hadValue);
    void CommitSecurityId(UI::CVRKPGridRow* row, const QString& typed, bool hadValue, bool differs);
    void CommitOrderQty(UI::CVRKPGridRow* row, const QString& typed);
    void CommitRollOver(UI::CVRKPGridRow* row, const QString& typed, bool changed);

    UI::CVRKPGridModel& m_model;
    CWatchGridRows& m_rows;
    IKeyEntryView& m_view;
    const UI::CHostApiTable& m_host;
    IWatchGridHub* m_hub;
    const GlobalWatchOptions& m_options;
};

// ---- suggestions ----------------------------------------------------------------------------

// The master request of a key cell's suggestion list: by column, with the row's cells as the
// conditions and the typed text (upper case) as the filter; none for another column or while
// a condition cell is empty. cell(column) reads the current row.
std::optional<MasterRequest> KeySuggestionRequest(int column, const QString& typed,
                                                  const std::function<QString(int column)>& cell);
// Fills list through the host (limit 30); a request the host fails leaves it empty. True
// when the list has any text.
bool FillKeySuggestions(const UI::CHostApiTable& host, int column, const QString& typed,
                        const std::function<QString(int column)>& cell, QStringList& list);

// ---- incremental symbol search ----------------------------------------------------------------

// Letters typed on a grid that is not editing jump to the next row whose symbol begins with
// them; a pause longer than the window starts the text again. The clock is steady
// milliseconds (the processor clock would stand still while the program waits for keys).
// Thread: the UI thread (the grid's).
class CTypeToFind {
public:
    using Clock = std::function<std::int64_t()>;
    static constexpr std::int64_t kWindowMs = 500;
    explicit CTypeToFind(Clock clock) : m_clock(std::move(clock)) {}

    // symbols: the Symbol cells in the grid's order; selected: the selected row's place.
    // The row to make current, or none (a character outside A-Z, a-z, 0-9 changes nothing;
    // a text that no row begins with is forgotten).
    std::optional<int> Find(char16_t character, const std::vector<QString>& symbols, int selected);
    const std::u16string& Text() const { return m_text; }
    std::int64_t LastMatch() const { return m_lastMatch; }

private:
    Clock m_clock;
    std::u16string m_text;
    std::int64_t m_lastMatch = 0;
    bool m_matched = false;
};

}  // namespace VRK::Quotix
