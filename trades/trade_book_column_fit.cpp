/*
 * Picks which unsaved columns to fit after each Start, and turns measured text widths into a
 * column width.
 */
#include "trades/trade_book_column_fit.h"

#include <algorithm>

namespace VRK::KORV {

void CTradeBookColumnFit::Start(std::vector<bool> saved)
{
    m_saved = std::move(saved);
    m_started = true;
    m_done = false;
}

std::vector<int> CTradeBookColumnFit::Take(bool shown, std::size_t rows)
{
    std::vector<int> columns;
    if (!m_started || m_done || !shown)
        return columns;
    for (std::size_t column = 0; column < m_saved.size(); ++column)
        if (!m_saved[column])
            columns.push_back(static_cast<int>(column));
    // Without rows the fit stays open, so a later call hands out the same columns again.
    m_done = rows > 0;
    return columns;
}

int CTradeBookColumnFit::Width(int headerText, int widestCell, int least)
{
    return std::max(std::max(headerText, widestCell) + kTradeBookFitMargin, least);
}

}  // namespace VRK::KORV
