#include "quotix/grid/watch_columns.h"

#include <algorithm>
#include <set>

#include "base/text_util.h"
#include "ui/grid/column_profile.h"

namespace VRK::Quotix {

namespace {

constexpr int L = kAlignLeft;
constexpr int R = kAlignRight;
constexpr int C = kAlignCenter;

// Column 21 and columns 5 and 6 are placeholders here; their mode decides.
constexpr std::array<WatchColumnDef, kWatchColumnCount> kColumns{{
    {"colExchange", u"Exchange", 57, L, true, false},
    {"colSecurityType", u"SecurityType", 72, L, false, false},
    {"colSecurityID", u"SecurityID", 54, L, false, false},
    {"colSymbol", u"Symbol", 111, L, true, false},
    {"colExpiryDate", u"Ser/Exp", 97, L, true, false},
    {"colStrikePrice", u"StrikePrice", 80, R, false, false},
    {"colOption", u"Option", 80, L, false, false},
    {"colBuyQty", u"BuyQty", 74, R, true, false},
    {"colBuyPrice", u"BuyPrice", 98, R, true, false},
    {"colSellPrice", u"SellPrice", 99, R, true, false},
    {"colSellQty", u"SellQty", 68, R, true, false},
    {"colLTP", u"LTP", 90, R, true, false},
    {"colLTQty", u"LTQty", 45, R, true, false},
    {"colPercentage", u"Percentage", 40, R, true, false},
    {"colOpen", u"Open", 84, R, true, false},
    {"colHigh", u"High", 79, R, true, false},
    {"colLow", u"Low", 82, R, true, false},
    {"colClose", u"Close", 81, R, true, false},
    {"colvWAP", u"vWAP", 80, R, true, false},
    {"colDifference", u"Difference", 81, R, false, false},
    {"colLotSize", u"LotSize", 60, R, false, false},
    {"colNetQty", u"NetQty", 69, R, true, false},
    {"colTradeVolume", u"Volume", 90, R, false, false},
    {"colOrderQty", u"OrderQty", 40, R, false, false},
    {"colIndicator", u"Indicator", 20, C, false, true},
    {"colSeparator", u"|", 17, C, false, true},
    {"colIv", u"Iv", 80, R, false, false},
    {"colVega", u"Vega", 80, R, false, false},
    {"colTheta", u"Theta", 80, R, false, false},
    {"colGamma", u"Gamma", 80, R, false, false},
    {"colDelta", u"Delta", 80, R, false, false},
    {"colVegaLot", u"VegaLot", 80, R, false, false},
    {"colThetaLot", u"ThetaLot", 80, R, false, false},
    {"colGammaLot", u"GammaLot", 80, R, false, false},
    {"colDeltaLot", u"DeltaLot", 80, R, false, false},
    {"colBuyIv", u"BuyIv", 80, R, false, false},
    {"colSellIv", u"SellIv", 80, R, false, false},
    {"colTradedTime", u"TradedTime", 80, L, false, false},
    {"colUpdateTime", u"UpdateTime", 80, L, false, false},
    {"colLTHigh", u"LTHigh", 80, R, false, false},
    {"colLTLow", u"LTLow", 80, R, false, false},
    {"colOpenInt", u"OpenInt", 80, R, false, false},
    {"colUpperBand", u"UpperBand", 80, R, false, false},
    {"colLowerBand", u"LowerBand", 80, R, false, false},
    {"colCloseIV", u"CloseIV", 80, R, false, false},
    {"colRollOver", u"RollOver", 80, L, false, false},
    {"colIssueStartDate", u"IssueStartDate", 80, R, false, false},
    {"colIssueEndDate", u"LastTradingDate", 80, R, false, false},
    {"colFloorPrice", u"FloorPrice", 80, R, false, false},
    {"colUL_SyntheticPrice", u"UL_SyntheticPrice", 80, R, false, false},
    {"colATP", u"ATP", 80, R, false, false},
    {"colChangeInOI", u"OI Chng%", 80, R, false, false},
    {"colPrevOI", u"PrevOI", 80, R, false, false},
    {"colScriptID", u"ScriptID", 80, L, false, false},
    {"colInTheMoney", u"In The Money", 80, R, false, false},
    {"colCA", u"CA", 70, L, false, false},
    {"colRemark", u"Remark", 90, L, false, false},
    {"colC2FSpread", u"C2F Spread", 90, R, false, false},
    {"colF2FSpread", u"F2F Spread", 90, R, false, false},
    {"colC2FYLD", u"C2F YLD", 90, R, false, false},
    {"colF2FYLD", u"F2F YLD", 90, R, false, false},
    {"colValue", u"Value", 90, R, false, false},
    {"colISINCode", u"ISIN Code", 90, R, false, false},
    {"colScriptName", u"Script Name", 90, R, false, false},
}};

bool WidthInRange(int width) { return width >= 1 && width <= UI::kMaxProfileColumnWidth; }

// "9" for each whole digit and each decimal, with a minus sign where the value may fall.
std::u16string Nines(bool negative, int whole, int decimals)
{
    std::u16string text = negative ? u"-" : u"";
    text.append(static_cast<std::size_t>(whole), u'9');
    if (decimals > 0) {
        text.push_back(u'.');
        text.append(static_cast<std::size_t>(decimals), u'9');
    }
    return text;
}

// The decimals of a "%.<n>lf" format; an empty or other format prints two.
int DecimalsOf(const std::string& format)
{
    if (format.size() < 4 || format.compare(0, 2, "%.") != 0)
        return 2;
    int decimals = 0;
    for (std::size_t at = 2; at < format.size() && format[at] >= '0' && format[at] <= '9'; ++at)
        decimals = decimals * 10 + (format[at] - '0');
    return decimals;
}

constexpr int kPriceDecimals = 2;
constexpr int kPriceDigits = 6;  // prices up to 999999.99: the dearest shares trade above a lakh
constexpr int kChangeDigits = 5;
constexpr int kPercentDigits = 4;  // an option can move by thousands of per cent
constexpr int kQuantityDigits = 8;
constexpr int kCountDigits = 10;  // a 32-bit count: volume, open interest

}  // namespace

std::u16string WidestCellText(int column, const GreeksFormats& formats)
{
    namespace C = WatchCol;
    const auto greek = [&](std::size_t index, bool negative, int whole) {
        return Nines(negative, whole, DecimalsOf(index < formats.size() ? formats[index] : std::string()));
    };
    switch (column) {
    case C::Exchange: return u"BSEINX";
    case C::SecurityType: return u"OPTSTK";
    case C::SecurityID: return Nines(false, 7, 0);
    case C::Symbol: return u"MIDCPNIFTY";
    case C::ExpiryDate:
    case C::IssueStartDate:
    case C::IssueEndDate: return u"28NOV2027";
    case C::Option: return u"CE";
    case C::RollOver: return u"W";
    case C::TradedTime:
    case C::UpdateTime: return u"23:59:59";
    case C::StrikePrice:
    case C::BuyPrice:
    case C::SellPrice:
    case C::LTP:
    case C::Open:
    case C::High:
    case C::Low:
    case C::Close:
    case C::vWAP:
    case C::LTHigh:
    case C::LTLow:
    case C::UpperBand:
    case C::LowerBand:
    case C::FloorPrice:
    case C::ULSyntheticPrice:
    case C::ATP: return Nines(false, kPriceDigits, kPriceDecimals);
    case C::Difference:
    case C::C2FSpread:
    case C::F2FSpread: return Nines(true, kChangeDigits, kPriceDecimals);
    case C::InTheMoney: return Nines(true, kPriceDigits, kPriceDecimals);
    case C::Percentage:
    case C::Indicator:
    case C::ChangeInOI:
    case C::C2FYLD:
    case C::F2FYLD: return Nines(true, kPercentDigits, 2);
    case C::BuyQty:
    case C::SellQty:
    case C::LTQty:
    case C::OrderQty: return Nines(false, kQuantityDigits, 0);
    case C::NetQty: return Nines(true, kQuantityDigits, 0);
    case C::LotSize: return Nines(false, 5, 0);
    case C::TradeVolume:
    case C::OpenInt:
    case C::PrevOI: return Nines(false, kCountDigits, 0);
    case C::Separator: return u"|";
    // The Greeks in the order of the formats: IV, Delta, Theta, Vega, Gamma, then per lot.
    case C::Iv: return greek(0, false, 3);
    case C::Delta: return greek(1, true, 1);
    case C::Theta: return greek(2, true, 5);
    case C::Vega: return greek(3, false, 5);
    case C::Gamma: return greek(4, false, 1);
    case C::DeltaLot: return greek(5, true, 6);
    case C::ThetaLot: return greek(6, true, 7);
    case C::VegaLot: return greek(7, false, 7);
    case C::GammaLot: return greek(8, false, 5);
    case C::BuyIv:
    case C::SellIv:
    case C::CloseIV: return Nines(false, 3, 2);
    case C::Value: return Nines(false, 5, 2) + u" Cr";
    default: return {};
    }
}

namespace {

}  // namespace

const char* NetColumnKey(bool qtyMode) { return qtyMode ? "colNetQty" : "colNetLot"; }
const char16_t* NetColumnHeader(bool qtyMode) { return qtyMode ? u"NetQty" : u"NetLot"; }

WatchColumnDef WatchColumnDefault(int column, const WatchColumnMode& mode)
{
    WatchColumnDef def = kColumns.at(static_cast<std::size_t>(column));
    if (column == WatchCol::NetQty) {
        def.Key = NetColumnKey(mode.QtyMode);
        def.Header = NetColumnHeader(mode.QtyMode);
    }
    if (column == WatchCol::StrikePrice || column == WatchCol::Option)
        def.Shown = mode.ShowStrikeAndOption;
    return def;
}

std::string WatchColumnKey(int column, const WatchColumnMode& mode) { return WatchColumnDefault(column, mode).Key; }

bool IsContractColumn(int column)
{
    switch (column) {
    case WatchCol::Exchange: case WatchCol::SecurityType: case WatchCol::SecurityID: case WatchCol::Symbol:
    case WatchCol::ExpiryDate: case WatchCol::StrikePrice: case WatchCol::Option:
        return true;
    default:
        return false;
    }
}

CWatchColumnLayout::CWatchColumnLayout(UI::IGridColumns& columns, UI::CColumnProfile& profile, WatchColumnMode mode,
                                       std::map<std::string, ColumnLayout>* layouts, Logger log)
    : m_columns(columns), m_profile(profile), m_mode(mode), m_layouts(layouts), m_log(std::move(log))
{}

void CWatchColumnLayout::CreateColumns(const ColumnFit& fit, const GreeksFormats& formats)
{
    m_orderTable.clear();
    m_problems.clear();
    m_profile.LoadMultipleSort(1);

    std::set<std::string> known;
    for (int column = 0; column < kWatchColumnCount; ++column) {
        const WatchColumnDef def = WatchColumnDefault(column, m_mode);
        known.insert(def.Key);
        int width = def.Width;
        if (fit)
            width = std::clamp(fit(column, WidestCellText(column, formats), def.Header), width,
                               std::max(width, UI::kMaxProfileColumnWidth));
        InsertWatchColumn(def.Key, column, def.Header, width, def.Align, def.Shown, 0, def.Locked, -1);
    }
    if (m_layouts != nullptr) {
        known.insert(kOldSyntheticPriceKey);
        // The other mode's key of column 21 is a layout of ours, only not for this mode.
        known.insert(NetColumnKey(!m_mode.QtyMode));
        for (const auto& [key, layout] : *m_layouts)
            if (known.count(key) == 0)
                m_problems.push_back("unknown column " + key);
    }

    const int count = m_columns.GetColumnCount();
    int position = 0;
    for (const auto& [order, column] : m_orderTable) {
        if (order < count && column < count)
            m_columns.SetColumnDisplayPosition(position++, column);
        else
            m_problems.push_back("order " + std::to_string(order) + " beyond the columns");
    }
    m_columns.RepositionAndLayout();

    if (!m_problems.empty() && m_log) {
        std::string text = "Quotix: column layout kept its defaults for";
        for (const std::string& problem : m_problems)
            text += " [" + problem + "]";
        m_log(text);
    }
}

void CWatchColumnLayout::InsertWatchColumn(const std::string& key, int index, const std::u16string& header,
                                           int width, int align, bool visible, int sort, bool locked, int image)
{
    const ColumnLayout* saved = nullptr;
    if (m_layouts != nullptr) {
        auto found = m_layouts->find(key);
        if (found == m_layouts->end() && header == u"UL_SyntheticPrice")
            found = m_layouts->find(kOldSyntheticPriceKey);
        if (found != m_layouts->end())
            saved = &found->second;
    }

    int effectiveWidth = width;
    bool effectiveVisible = visible;
    int effectiveAlign = align;
    int effectiveSort = sort;
    bool effectiveLocked = locked;
    int order = -1;
    if (saved != nullptr) {
        effectiveWidth = saved->Width;
        if (!WidthInRange(effectiveWidth)) {
            m_problems.push_back("width " + std::to_string(saved->Width) + " of " + key);
            effectiveWidth = width;
        }
        effectiveVisible = saved->Visible != 0;
        if (saved->Align == kAlignLeft || saved->Align == kAlignRight || saved->Align == kAlignCenter)
            effectiveAlign = saved->Align;
        else
            m_problems.push_back("alignment " + std::to_string(saved->Align) + " of " + key);
        effectiveSort = saved->Sort == 1 || saved->Sort == -1 ? saved->Sort : 0;
        effectiveLocked = saved->Locked != 0;
        order = saved->Order;
    }

    // The header is always ours: a saved one may come from the other order-quantity mode.
    m_profile.InsertProfileColumn(key, index, header, effectiveWidth, effectiveAlign, effectiveVisible ? 1 : 0,
                                  effectiveSort, effectiveLocked ? 1 : 0, image, 0);
    if (effectiveVisible && order >= 0) {
        // Two columns claiming one place: the first keeps it, the second goes where the
        // walk leaves it.
        if (!m_orderTable.emplace(order, index).second)
            m_problems.push_back("order " + std::to_string(order) + " taken twice");
    }
}

ColumnLayout& CWatchColumnLayout::SaveColumnRecord(const std::string& key, int column)
{
    ColumnLayout& layout = (*m_layouts)[key];
    layout.MultipleSort = m_columns.IsMultipleSort() ? 1 : 0;
    layout.Key = key;
    layout.Header = Util::Utf16ToUtf8(m_columns.GetColumnName(column));
    const bool visible = m_columns.IsColumnVisible(column);
    if (visible) {
        layout.Width = m_columns.GetColumnWidth(column);
    } else {
        // A hidden column reports no width: shown for a moment, it tells its own.
        m_columns.SetColumnVisible(column, true);
        layout.Width = m_columns.GetColumnWidth(column);
        m_columns.SetColumnVisible(column, false);
    }
    layout.Visible = visible ? 1 : 0;
    layout.Align = m_columns.GetColumnAlign(column);
    layout.Sort = m_columns.GetColumnState(column);
    layout.Locked = m_columns.IsColumnLocked(column) ? 1 : 0;
    layout.Order = m_columns.GetColumnOrder(column);
    layout.Group = -1;  // nothing groups in this grid
    return layout;
}

void CWatchColumnLayout::SaveColumns(const RecordWriter& writer)
{
    if (m_layouts == nullptr)
        return;
    for (int column = 0; column < kWatchColumnCount && column < m_columns.GetColumnCount(); ++column) {
        const ColumnLayout& layout = SaveColumnRecord(WatchColumnKey(column, m_mode), column);
        if (writer)
            writer(layout);
    }
}

}  // namespace VRK::Quotix
