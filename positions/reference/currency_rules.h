#pragma once
// The decisions of the "Currency" dialog's grid, without a display: the special-character
// and duplicate checks, upper-casing, where Tab, Enter, Shift+Tab and a click move the
// selection, Add, Delete, and what Save writes.

#include <string>
#include <vector>

#include "positions/reference/currency_profile.h"

namespace VRK::UI {
class IMessageBox;
}

namespace VRK::KORV {

inline constexpr int kCurrencyColBase = 0;
inline constexpr int kCurrencyColSettle = 1;
inline constexpr int kCurrencyColAmount = 2;
inline constexpr int kCurrencyColumns = 3;

inline constexpr const char* kCurrencySpecialCaption = "Warning";
inline constexpr const char* kCurrencySpecialText = "Special character not allowed ";
inline constexpr const char* kCurrencyDuplicateText = "This Currency has already been added.";
inline constexpr const char* kCurrencyAmountText = "Amount must be a number.";
inline constexpr const char* kCurrencyCaption = "Currency";

// One grid row as typed: texts of the three cells.
struct CurrencyRow {
    std::string Base;
    std::string Settle;
    std::string Amount = "0";
};

enum class CurrencyKey { Tab, Enter, ShiftTab };

// True when the text holds a character a currency may not: the blank, ` " \ and
// ~ ! @ # $ % ^ & * ( ) - + = | { [ } ] ; ' < , . > ? /
bool HasCurrencySpecialCharacter(const std::string& text);

// Thread: the UI thread; no lock.
class CurrencyGridRules {
public:
    explicit CurrencyGridRules(VRK::UI::IMessageBox& box) : m_box(box) {}

    void Load(const std::vector<CurrencyEntry>& entries);
    std::vector<CurrencyRow>& Rows() { return m_rows; }
    const std::vector<CurrencyRow>& Rows() const { return m_rows; }
    int Row() const { return m_row; }
    int Column() const { return m_column; }
    void Select(int row, int column);

    // 35089: an empty row with amount 0 at the end, selected.
    void Add();
    // 35091 and the Delete key: the selected row goes; the row now at its place (or the
    // last) is selected. Whether Delete is enabled: a row is selected.
    void Delete();
    bool CanDelete() const { return m_row >= 0 && m_row < static_cast<int>(m_rows.size()); }

    // Tab, Enter or Shift+Tab once the cell's edit is committed. False: not consumed (no
    // row selected), for the grid base to handle.
    bool OnKey(CurrencyKey key);
    // A click elsewhere once the cell's edit is committed; the cell left is checked.
    // False: not consumed.
    bool OnClick();

    // The entries Save writes: every row, filtered out of view or not. False, with the
    // offending Amount cell selected and a box shown, when an amount is not a number.
    bool CollectForSave(std::vector<CurrencyEntry>& entries);

private:
    // The special-character test and the write-back of the current cell. False when the
    // text was refused (box shown, cell cleared as the caller asks).
    bool CheckCurrentCell(bool clearBase);
    bool IsDuplicate() const;
    std::string& Cell(int row, int column);

    VRK::UI::IMessageBox& m_box;
    std::vector<CurrencyRow> m_rows;
    int m_row = -1;
    int m_column = 0;
};

// The amount text as a double; false when it is not a whole number text.
bool ParseAmount(const std::string& text, double& value);

}  // namespace VRK::KORV
