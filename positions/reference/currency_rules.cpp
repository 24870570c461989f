/*
 * Holds the grid's rows as text together with the selected cell, and decides what a key, click or
 * command does to them. OnKey and OnClick check the cell being left, then look for a duplicate
 * pair; only when both pass does OnKey move the selection or OnClick let the click through. Their
 * result tells the grid whether the event was consumed. CollectForSave turns the texts into
 * entries and stops at the first amount that does not parse.
 */
#include "positions/reference/currency_rules.h"

#include <cstdlib>
#include <cstring>

#include "ui/message_box.h"

namespace VRK::KORV {

using VRK::UI::MessageBoxRequest;

namespace {

constexpr const char* kSpecialCharacters = " `\"\\~!@#$%^&*()-+=|{[}];'<,.>?/";

// Changes only a to z, independent of the locale; other bytes, such as those of multi-byte
// characters, stay as they are.
std::string UpperAscii(std::string text)
{
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

}  // namespace

bool HasCurrencySpecialCharacter(const std::string& text)
{
    return text.find_first_of(kSpecialCharacters) != std::string::npos;
}

// The number must reach the end of the text: "12.5" passes, while "12x" stops at the x and is
// refused. For a non-empty text, value is overwritten even when the result is false.
bool ParseAmount(const std::string& text, double& value)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return end != nullptr && *end == '\0';
}

void CurrencyGridRules::Load(const std::vector<CurrencyEntry>& entries)
{
    m_rows.clear();
    for (const CurrencyEntry& entry : entries) {
        char amount[64];
        std::snprintf(amount, sizeof amount, "%g", entry.Amount);
        m_rows.push_back({entry.BaseCurrency, entry.SettleCurrency, amount});
    }
    // Nothing is selected after a load, so keys and clicks are not consumed until Select or Add
    // sets a row.
    m_row = -1;
    m_column = 0;
}

void CurrencyGridRules::Select(int row, int column)
{
    m_row = row;
    m_column = column;
}

// Does not check the row; OnKey and OnClick test m_row before anything here indexes with it.
std::string& CurrencyGridRules::Cell(int row, int column)
{
    CurrencyRow& r = m_rows[static_cast<std::size_t>(row)];
    return column == kCurrencyColBase ? r.Base : column == kCurrencyColSettle ? r.Settle : r.Amount;
}

void CurrencyGridRules::Add()
{
    m_rows.push_back({});
    Select(static_cast<int>(m_rows.size()) - 1, kCurrencyColBase);
}

void CurrencyGridRules::Delete()
{
    if (!CanDelete())
        return;
    // With three rows, deleting row 0 leaves row 0 selected, now the former row 1; deleting row 2
    // moves the selection to row 1.
    m_rows.erase(m_rows.begin() + m_row);
    if (m_rows.empty())
        m_row = -1;
    else if (m_row >= static_cast<int>(m_rows.size()))
        m_row = static_cast<int>(m_rows.size()) - 1;
}

bool CurrencyGridRules::CheckCurrentCell(bool clearBase)
{
    // The amount has no character check here; CollectForSave parses it.
    if (m_column != kCurrencyColBase && m_column != kCurrencyColSettle)
        return true;
    std::string& text = Cell(m_row, m_column);
    if (HasCurrencySpecialCharacter(text)) {
        MessageBoxRequest request;
        request.caption = kCurrencySpecialCaption;
        request.text = kCurrencySpecialText;
        request.iconKind = VRK::UI::MB_ICON_KIND_OWN;
        m_box.Show(nullptr, request);
        // A refused settle text is cleared in both cases. A refused base text is cleared on a
        // click but left for correction after a key.
        if (m_column == kCurrencyColSettle || clearBase)
            text.clear();
        return false;
    }
    text = UpperAscii(text);
    return true;
}

bool CurrencyGridRules::IsDuplicate() const
{
    const CurrencyRow& mine = m_rows[static_cast<std::size_t>(m_row)];
    // A row with both currencies empty never counts as a duplicate, so several blank rows can
    // stand side by side.
    if (mine.Base.empty() && mine.Settle.empty())
        return false;
    // Compared once both are upper-cased, so "inr" and "INR" are one currency.
    const std::string base = UpperAscii(mine.Base);
    const std::string settle = UpperAscii(mine.Settle);
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        if (static_cast<int>(i) == m_row)
            continue;
        // Order matters: USD/INR and INR/USD are different pairs. Half-filled rows are compared
        // too, so two rows with USD and no settle currency clash.
        if (UpperAscii(m_rows[i].Base) == base && UpperAscii(m_rows[i].Settle) == settle)
            return true;
    }
    return false;
}

bool CurrencyGridRules::OnKey(CurrencyKey key)
{
    if (m_row < 0 || m_row >= static_cast<int>(m_rows.size()))
        return false;
    if (!CheckCurrentCell(false))
        return true;  // the cell stays selected
    if (IsDuplicate()) {
        MessageBoxRequest request;
        request.text = kCurrencyDuplicateText;
        request.iconKind = VRK::UI::MB_ICON_KIND_OWN;
        m_box.Show(nullptr, request);
        // The whole row is reset, its amount back to "0", and the selection returns to its base
        // cell for a fresh pair.
        m_rows[static_cast<std::size_t>(m_row)] = CurrencyRow{};
        m_column = kCurrencyColBase;
        return true;
    }
    if (key == CurrencyKey::ShiftTab) {
        // From the base cell of row 1 this goes to the amount of row 0; at the base cell of row 0
        // it stays put.
        if (m_column > 0) {
            --m_column;
        } else if (m_row > 0) {
            --m_row;
            m_column = kCurrencyColAmount;
        }
        return true;
    }
    if (m_column == kCurrencyColAmount) {
        // Tab and Enter act alike: leaving the last row's amount appends a row, so entry can go on
        // without the menu.
        if (m_row == static_cast<int>(m_rows.size()) - 1) {
            Add();
        } else {
            ++m_row;
            m_column = kCurrencyColBase;
        }
        return true;
    }
    ++m_column;
    return true;
}

bool CurrencyGridRules::OnClick()
{
    if (m_row < 0 || m_row >= static_cast<int>(m_rows.size()))
        return false;
    if (!CheckCurrentCell(true))
        return true;
    if (IsDuplicate()) {
        MessageBoxRequest request;
        request.text = kCurrencyDuplicateText;
        request.iconKind = VRK::UI::MB_ICON_KIND_OWN;
        m_box.Show(nullptr, request);
        // The click is consumed but the row keeps its text, unlike in OnKey, where it is reset.
        return true;
    }
    return false;
}

bool CurrencyGridRules::CollectForSave(std::vector<CurrencyEntry>& entries)
{
    entries.clear();
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        const CurrencyRow& row = m_rows[i];
        CurrencyEntry entry;
        entry.BaseCurrency = row.Base.substr(0, kCurrencyChars);
        entry.SettleCurrency = row.Settle.substr(0, kCurrencyChars);
        // Skipped before the amount is parsed, so a bad amount in a row without both currencies
        // does not block the save.
        if (entry.BaseCurrency.empty() || entry.SettleCurrency.empty())
            continue;
        if (!ParseAmount(row.Amount, entry.Amount)) {
            Select(static_cast<int>(i), kCurrencyColAmount);
            MessageBoxRequest request;
            request.caption = kCurrencyCaption;
            request.text = kCurrencyAmountText;
            request.iconKind = VRK::UI::MB_ICON_KIND_OWN;
            m_box.Show(nullptr, request);
            // Rows already collected are dropped, so the caller never receives a partial list.
            entries.clear();
            return false;
        }
        entries.push_back(std::move(entry));
    }
    return true;
}

}  // namespace VRK::KORV
