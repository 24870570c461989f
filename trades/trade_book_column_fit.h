#pragma once
// When the trade book sizes its columns to their texts by itself: once, as it is first
// seen with trades in it (the column header menu's "Size To All" does the same on demand).
// A column whose width the user saved in the grid's profile keeps it. Until the book has
// shown trades the columns fit their headers, so the first trades listed still widen them.

#include <cstddef>
#include <vector>

namespace VRK::KORV {

// The margin beside a column's widest text, as "Size To All" leaves it.
inline constexpr int kTradeBookFitMargin = 15;
// The rows read for a column's widest text: the first ones of the listing stand for a book
// of any size, so a large book opens without formatting every cell.
inline constexpr std::size_t kTradeBookFitRows = 500;

// Thread: the UI thread of its grid; no lock.
class CTradeBookColumnFit {
public:
    // saved[c]: column c's width was saved by the user.
    void Start(std::vector<bool> saved);
    // The columns to size now that the grid shows `rows` rows (none when it is not shown,
    // or when it has already fitted trades); the fit counts as done once it saw a row.
    std::vector<int> Take(bool shown, std::size_t rows);
    bool Done() const { return m_done; }

    // A fitted column's width: its header or its widest cell, whichever is wider, with the
    // margin, and never below the grid's least width.
    static int Width(int headerText, int widestCell, int least);

private:
    std::vector<bool> m_saved;
    bool m_started = false;
    bool m_done = false;
};

}  // namespace VRK::KORV
