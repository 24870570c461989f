#pragma once
// The 64 columns of every watch grid: their keys, headers and defaults (a default width
// grows to fit the column's widest value and header, measured by the grid), and the layout
// a watch keeps in its own file (code-60009 records) laid over them when the grid is made
// and read back from the grid when the watch is saved. The rules act on the grid through
// the grid base's column interface, so they run without a window.

#include "quotix/grid/grid_floor.h"

#include <array>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "quotix/model/watch_settings.h"

namespace VRK::UI {
class IGridColumns;
class CColumnProfile;
}  // namespace VRK::UI

namespace VRK::Quotix {

// Column indexes; an index never changes.
namespace WatchCol {
enum : int {
    Exchange, SecurityType, SecurityID, Symbol, ExpiryDate, StrikePrice, Option, BuyQty, BuyPrice, SellPrice,
    SellQty, LTP, LTQty, Percentage, Open, High, Low, Close, vWAP, Difference, LotSize, NetQty, TradeVolume,
    OrderQty, Indicator, Separator, Iv, Vega, Theta, Gamma, Delta, VegaLot, ThetaLot, GammaLot, DeltaLot, BuyIv,
    SellIv, TradedTime, UpdateTime, LTHigh, LTLow, OpenInt, UpperBand, LowerBand, CloseIV, RollOver,
    IssueStartDate, IssueEndDate, FloorPrice, ULSyntheticPrice, ATP, ChangeInOI, PrevOI, ScriptID, InTheMoney, CA,
    Remark, C2FSpread, F2FSpread, C2FYLD, F2FYLD, Value, ISINCode, ScriptName,
    Count
};
}  // namespace WatchCol
inline constexpr int kWatchColumnCount = WatchCol::Count;
static_assert(kWatchColumnCount == 64);

// The grid model's alignments.
inline constexpr int kAlignLeft = 0;
inline constexpr int kAlignRight = 1;
inline constexpr int kAlignCenter = 2;

inline constexpr const char* kSeparatorText = "|";
// The key column 49 was saved under before it was renamed.
inline constexpr const char* kOldSyntheticPriceKey = "colSynPrice";

struct WatchColumnDef {
    const char* Key;
    const char16_t* Header;
    int Width;
    int Align;
    bool Shown;
    bool Locked;
};

// What the host and the watch decide about the defaults: the order-quantity mode ("Qty"
// shows quantities, anything else lots) and whether strike and option show.
struct WatchColumnMode {
    bool QtyMode = true;
    bool ShowStrikeAndOption = false;
};

// Column 21's key and header in a mode.
const char* NetColumnKey(bool qtyMode);
const char16_t* NetColumnHeader(bool qtyMode);
// One column's defaults in a mode; column 21 and columns 5 and 6 follow it.
WatchColumnDef WatchColumnDefault(int column, const WatchColumnMode& mode);
// The key a column's layout is kept under in a mode.
std::string WatchColumnKey(int column, const WatchColumnMode& mode);
// The columns that name a row's contract (exchange, type, id, symbol, expiry, strike, option).
bool IsContractColumn(int column);

// The widest text a column's cells show: a number at the largest magnitude the column takes
// in practice with its decimals (prices at two, the Greeks at their formats' "%.<n>lf"), a
// time or a date as written, a code at its longest. Columns of free names (the script id and
// name, the remark, the corporate action, the ISIN) give none: a long name is cut, and the
// header alone sets their width.
std::u16string WidestCellText(int column, const GreeksFormats& formats);

// The least width a column needs to show a text in its cells and its header whole, in
// pixels, at the grid's font and style (0: nothing to fit).
using ColumnFit = std::function<int(int column, const std::u16string& cellText, const std::u16string& header)>;

// Lays the watch file's column layouts over the 64 columns of a grid and reads them back.
// Thread: the UI thread that owns the grid; no lock.
class CWatchColumnLayout {
public:
    using Logger = std::function<void(const std::string& text)>;
    // layouts: the watch profile's records (null: no profile, every column at its default).
    CWatchColumnLayout(UI::IGridColumns& columns, UI::CColumnProfile& profile, WatchColumnMode mode,
                       std::map<std::string, ColumnLayout>* layouts, Logger log);

    // Inserts the 64 columns, each with its saved layout where one is sound, and places the
    // saved display order. What a damaged file gets wrong is logged in one line. With a fit,
    // a default width grows to show its column's widest text and header whole.
    void CreateColumns(const ColumnFit& fit = {}, const GreeksFormats& formats = {});
    // One column with its saved layout (the defaults where there is none).
    void InsertWatchColumn(const std::string& key, int index, const std::u16string& header, int width, int align,
                           bool visible, int sort, bool locked, int image);

    // The layout of every column, read from the grid into the profile's records (the
    // writer, when given, receives each finished 60009 record). Nothing without a profile.
    using RecordWriter = std::function<void(const ColumnLayout& layout)>;
    void SaveColumns(const RecordWriter& writer);
    // One column's layout record, updated from the grid.
    ColumnLayout& SaveColumnRecord(const std::string& key, int column);

    const std::vector<std::string>& Problems() const { return m_problems; }

private:
    UI::IGridColumns& m_columns;
    UI::CColumnProfile& m_profile;
    WatchColumnMode m_mode;
    std::map<std::string, ColumnLayout>* m_layouts;
    Logger m_log;
    std::map<int, int> m_orderTable;  // display order -> column
    std::vector<std::string> m_problems;
};

}  // namespace VRK::Quotix
