#pragma once
// The trade book's CSV export without a window: one cell's text, the whole file's text for
// a choice of columns and rows, the proposed file name, and the write that replaces a file
// only once the new one is whole.

#include <cstdint>
#include <string>
#include <vector>

#include "trades/trade_book_rows.h"

namespace VRK::KORV {

// The export's text of one column of a row. `server` stands in the Server column. Text
// holding a comma, a double quote or a line break is quoted (quotes doubled); ReferenceText
// is always quoted. Times read as the grid shows them; numbers in the C locale.
std::string FormatCsvCell(int column, const TradeBookRow& row, const std::string& server);

// The header of the columns' captions and one line per row, each line after the first
// started by "\n"; no line break at the end.
std::string BuildTradeBookCsv(const std::vector<int>& columns, bool lotMode, const std::vector<const TradeBookRow*>& rows,
                              const std::string& server);

// "LocalTradeBook_yyyyMMdd.CSV" of the local day of `nowSeconds`.
std::string TradeBookExportFileName(std::int64_t nowSeconds);

// Writes `text` to `path` through a temporary file in its folder renamed over it: a failed
// write leaves an earlier file as it was. False with the reason in `error`.
bool WriteFileReplacing(const std::string& path, const std::string& text, std::string& error);

}  // namespace VRK::KORV
