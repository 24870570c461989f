/*
 * Holds the rows shown for an exchange and decides when they may be saved. Leaving the exchange
 * edit fills the rows from the table or, if it has none, from the master's types at the default
 * rate. BeginEdit and EndEdit note the value before and after a rate edit, and Save compares the
 * two. Save checks every row before it writes, appends the rows to the store and loads the file
 * again, which is how the table learns the new rates.
 */
#include "positions/reference/interest_rate_rules.h"

#include <cstdio>

#include "positions/reference/currency_rules.h"
#include "ui/message_box.h"

namespace VRK::KORV {

std::string FormatRate(double rate)
{
    char text[64];
    // Two decimals: 10 gives "10.00" and 7.256 gives "7.26"; snprintf cuts a longer text to the
    // buffer.
    std::snprintf(text, sizeof text, "%.2lf", rate);
    return text;
}

InterestRateRules::InterestRateRules(InterestRateState& state, ReferenceMasterQuery query, VRK::UI::IMessageBox& box)
    : m_state(state), m_query(std::move(query)), m_box(box)
{}

void InterestRateRules::ShowBox(const char* caption, const char* text, int icon)
{
    VRK::UI::MessageBoxRequest request;
    request.caption = caption;
    request.text = text;
    request.iconKind = icon;
    m_box.Show(nullptr, request);
}

void InterestRateRules::Initialise()
{
    if (m_state.Reload)
        m_state.Store.Load(kInterestRateStoreName, m_state.Store.RootFolder());
    m_state.Reload = false;
}

bool InterestRateRules::OnExchangeLeft(const std::string& exchange)
{
    // The function is tested first because calling an empty std::function throws; without one,
    // Save is disabled.
    m_saveEnabled = m_query.HasSegment && m_query.HasSegment(exchange);
    // An empty exchange leaves the rows as they were.
    if (!exchange.empty()) {
        const std::vector<std::string> types =
            m_query.Types ? m_query.Types(exchange, kReferenceListLimit) : std::vector<std::string>{};
        Fill(types, exchange);
    }
    return m_saveEnabled;
}

bool InterestRateRules::CheckExchange(const std::string& exchange)
{
    if (m_query.HasSegment && m_query.HasSegment(exchange))
        return true;
    ShowBox(kExchangeCaption, kInvalidExchange, VRK::UI::MB_ICON_KIND_NONE);
    return false;
}

std::vector<std::string> InterestRateRules::Suggestions(const std::string& typed) const
{
    std::string upper = typed;
    // Only a to z are raised, whatever the locale; other bytes pass unchanged.
    for (char& c : upper)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return m_query.Segments ? m_query.Segments(upper, kReferenceListLimit) : std::vector<std::string>{};
}

void InterestRateRules::Fill(const std::vector<std::string>& types, const std::string& exchange)
{
    m_rows.clear();
    bool found = false;
    const InterestRateRows stored = m_state.Table.Rows(exchange, &found);
    if (found) {
        // The map gives the rows in the order of their type names, not by the stored RowNumber.
        for (const auto& [type, entry] : stored)
            m_rows.push_back({type, FormatRate(entry.Rate)});
    } else {
        for (const std::string& type : types)
            m_rows.push_back({type, FormatRate(kDefaultInterestRate)});
    }
}

void InterestRateRules::BeginEdit(int row)
{
    if (row < 0 || row >= static_cast<int>(m_rows.size()))
        return;
    double value = 0.0;
    if (ParseAmount(m_rows[static_cast<std::size_t>(row)].Rate, value))
        m_begin = value;
    else
        m_begin.reset();
}

void InterestRateRules::EndEdit(int row, const std::string& text)
{
    if (row < 0 || row >= static_cast<int>(m_rows.size()))
        return;
    // The text is kept even when it is not a number; Save is what turns it down.
    m_rows[static_cast<std::size_t>(row)].Rate = text;
    m_savedUnedited = false;
    double value = 0.0;
    if (ParseAmount(text, value))
        m_end = value;
    else
        m_end.reset();
}

InterestRateRules::SaveResult InterestRateRules::Save(const std::string& exchange)
{
    m_badRow = -1;
    if (exchange.empty())
        return SaveResult::Nothing;
    // With no rate edited since the grid was made there is nothing to compare: the rows
    // as shown are written.
    if (m_savedUnedited || (m_begin && m_end && *m_begin == *m_end)) {
        ShowBox(kInterestRateCaption, kInterestAlreadySaved, VRK::UI::MB_ICON_KIND_OWN);
        return SaveResult::AlreadySaved;
    }
    InterestRateMap saveSet;
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        InterestRateEntry entry;
        // The whole set is built before anything is written, so one bad rate leaves the file
        // untouched, and BadRow tells which row it was.
        if (!ParseAmount(m_rows[i].Rate, entry.Rate)) {
            m_badRow = static_cast<int>(i);
            ShowBox(kInterestRateCaption, kInterestBadRate, VRK::UI::MB_ICON_KIND_OWN);
            return SaveResult::BadRate;
        }
        entry.RowNumber = static_cast<std::int32_t>(i + 1);
        InterestRateEntry stored;
        // The table still holds the rates from before this save. A stored 7.5 now set to 0 gives
        // 1; a 0 over a stored 0, or for a pair not stored, gives 0.
        entry.Removed =
            m_state.Table.Find(exchange, m_rows[i].SecurityType, stored) && stored.Rate != 0.0 && entry.Rate == 0.0 ? 1
                                                                                                                    : 0;
        saveSet[exchange][m_rows[i].SecurityType] = entry;
    }
    const bool written = EncodeInterestRates(m_state.Store, saveSet);
    // Makes a second Save without an edit stop at the check above: an edit from 10 to 12.5 leaves
    // both values at 12.5. With no end value to compare, m_savedUnedited does the same.
    m_begin = m_end;
    m_savedUnedited = !m_end.has_value();
    m_state.Reload = true;
    ShowBox(kInterestRateCaption, written ? kInterestSaved : kInterestNotSaved, VRK::UI::MB_ICON_KIND_OWN);
    // Nothing above puts the new rates into the table; they get there by being read back from the
    // file.
    m_state.Store.Load(kInterestRateStoreName, m_state.Store.RootFolder());
    return written ? SaveResult::Saved : SaveResult::NotWritten;
}

}  // namespace VRK::KORV
