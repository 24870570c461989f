#pragma once
// The trade book's in-place editing without a window: what the commit of an edited cell
// does (the guided entry of a contract against the security master, the client, side,
// quantity, price and rate cells), and what the editor's suggestion list offers. The commit
// records its steps in order; the grid replays them.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/master/master_query.h"
#include "trades/trade_book_rows.h"

namespace VRK::UI {
class IMessageBox;
}

namespace VRK::KORV {

// GetMasterRequest with the limit 30: the host's answer (0: found, or the thing exists),
// nothing when the host has none.
using TradeBookMasterQuery = std::function<std::optional<int>(MasterRequest& request, MasterTextList* list)>;

enum class CellStep : std::uint8_t {
    Set,          // Column takes Text (Number when IsNumber)
    Show,         // Column is made visible
    GoTo,         // the row's cell of Column is selected
    EditNext,     // the selected cell's editor opens with its list dropped down (columns 10-15)
    OpenEditor,   // the selected cell's editor opens (what F2 does)
    OpenList,     // the open editor drops its list
    Focus,        // the grid takes the focus
    LockOption,   // OptionType and StrikePrice read-only (Number 1) or editable (Number 0)
    PriceFormat,  // the row's number format becomes Text
    AddClientId,  // Text joins the known manual client ids (announced as 32053)
    Reprice,      // every listed row of the row's contract takes Number in Column, in red
    SelectNext,   // the next cell is selected
    SelectPrevious,
    Redraw,
};

struct CellStepRecord {
    CellStep Step;
    int Column = -1;
    std::string Text;
    double Number = 0;
    bool IsNumber = false;
};

// One commit's input: the edited cell, its value before and after, and the row's cells as
// shown (the edited one already holding the new value).
struct TradeCellEdit {
    int Column = -1;
    std::string Saved;
    std::string Value;
    std::array<std::string, kTradeBookColumnCount> Row;
    bool Editable = true;  // the cell may be edited (rates ask only then)
    // The row's listed trade (null when the row has none): its rates.
    const TradeRecord* Trade = nullptr;
    bool BackTab = false;  // the last Tab was pressed with Shift
};

struct TradeCellCommitResult {
    std::vector<CellStepRecord> Steps;
    bool KeepSavedValue = false;
};

// Thread: the UI thread; the master query and the box are the caller's.
class TradeCellCommit {
public:
    TradeCellCommit(TradeBookMasterQuery master, VRK::UI::IMessageBox* box, void* owner = nullptr)
        : m_master(std::move(master)), m_box(box), m_owner(owner)
    {}

    TradeCellCommitResult Commit(const TradeCellEdit& edit);
    // Side and Price hold text and Quantity a non-zero integer; "Qty 0 is not allow" when
    // only the quantity is missing.
    bool CheckQuantity();

private:
    void Set(int column, const std::string& text);
    void SetNumber(int column, double value, int decimals);
    void Add(CellStep step, int column = -1, std::string text = {}, double number = 0);
    void Clear(std::initializer_list<int> columns);
    const std::string& Cell(int column) const { return m_row[static_cast<std::size_t>(column)]; }
    bool Ask(MasterRequest& request);
    const MasterRecord* Find(int kind, int texts);
    void TakeContract(const MasterRecord& contract);

    void Exchange(bool unchanged);
    void SecurityType();
    void Symbol();
    void ExpiryDate(bool unchanged);
    void OptionType();
    void StrikePrice();
    void ClientId();
    void Side();
    void Quantity();
    void SecurityId();
    void Rate(const TradeCellEdit& edit);

    TradeBookMasterQuery m_master;
    VRK::UI::IMessageBox* m_box;
    void* m_owner;
    std::array<std::string, kTradeBookColumnCount> m_row;
    int m_column = -1;
    TradeCellCommitResult m_result;
};

// The suggestions for the editor of `column` with `typed` (upper-cased) in it.
std::vector<std::string> TradeCellSuggestions(int column, const std::string& typed,
                                              const std::array<std::string, kTradeBookColumnCount>& row,
                                              const std::vector<std::string>& clientIds,
                                              const TradeBookMasterQuery& master);

// Whether the column's editor upper-cases what is typed.
inline bool IsUpperCaseColumn(int column) { return column >= kTbExchange && column <= kTbStrikePrice; }
// Whether the begin of an edit keeps the cell's value as the saved value.
bool SavesValue(int column);

}  // namespace VRK::KORV
