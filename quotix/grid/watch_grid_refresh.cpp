#include "quotix/grid/watch_grid_refresh.h"

#include <QLatin1StringView>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "base/number_util.h"
#include "base/tags.h"
#include "base/text_util.h"
#include "base/wire/tag_value.h"
#include "quotix/grid/instrument_naming.h"
#include "quotix/grid/option_pricer.h"
#include "quotix/grid/watch_columns.h"
#include "quotix/grid/watch_grid_functions.h"
#include "quotix/grid/watch_grid_rows.h"
#include "quotix/grid/watch_grid_hub.h"
#include "ui/host_api_table.h"
#include "ui/grid/grid_model.h"

namespace VRK::Quotix {

using UI::CVRKPGridItem;
using UI::CVRKPGridRow;

namespace {

constexpr double kTolerance = 1e-8;
constexpr std::size_t kTextChars = sizeof(char[128]);  // a formatted cell: at most 127 characters

bool Finite(double value) { return std::isfinite(value); }

bool Near(double a, double b) { return Util::IsNearlyEqual(a, b, kTolerance, kTolerance); }

std::string UpperText(const char* field, std::size_t width)
{
    std::string text(field, strnlen(field, width));
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// Cells are written only when what they show changes: an unchanged quote costs no text.
void SetNumber(CVRKPGridItem& item, double value, int decimals)
{
    if (item.isNumber && item.number == value && !item.IsTextEmpty())
        return;
    item.SetNumber(value, decimals);
}

void SetText(CVRKPGridItem& item, const char* text)
{
    const QLatin1StringView view(text);
    if (!item.isNumber && item.Text() == view)
        return;
    item.SetText(QString(view));
}

void Blank(CVRKPGridItem& item)
{
    if (item.IsTextEmpty() && !item.isNumber)
        return;
    item.SetText(QString());
    item.number = 0;
}

void SetBack(CVRKPGridItem& item, const QColor& color)
{
    if (item.backColor != color)
        item.backColor = color;
}

// printf-style into a fixed buffer; an empty format is "%.2lf". The formats are the grid's
// own ("%.<decimals>lf"), never outside text.
void Format(char (&buffer)[kTextChars], const std::string& format, double value)
{
    FormatCellValue(buffer, sizeof buffer, format.c_str(), value);
}

void FormatTimeOfDay(char (&buffer)[kTextChars], std::int64_t secondsOfDay)
{
    const int seconds = static_cast<int>(secondsOfDay);
    std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", seconds / 3600, seconds / 60 % 60, seconds % 60);
}

// The colour of a signed value: rise above 0, fall below, none at 0.
QColor SignColor(double value, const QColor& rise, const QColor& fall)
{
    return value > 0 ? rise : value < 0 ? fall : QColor();
}

int ImageOf(double value) { return value > 0 ? 0 : value < 0 ? 1 : 2; }

// A script that has not traded today carries a last price of 0: against its close that
// would read as a fall of 100 %.
bool HasTraded(const BroadCastRecord& record) { return record.LastPrice() != 0; }

// No trade, no change: Percentage and Difference stay empty and uncoloured, and the next
// trade writes them whatever they showed before.
void ShowNoChange(WatchRow& row, CVRKPGridRow& gridRow)
{
    row.PercentChange = 0;
    row.Difference = 0;
    row.ShownPercentChange = std::nan("");
    row.ShownDifference = std::nan("");
    for (int column : {WatchCol::Percentage, WatchCol::Difference}) {
        CVRKPGridItem& item = *gridRow.GetItem(column);
        Blank(item);
        SetBack(item, QColor());
    }
    SetBack(*gridRow.GetItem(WatchCol::Symbol), QColor());
}

}  // namespace

// ---- plain rules ---------------------------------------------------------------------------------

ScaledValue ScaleTradedValue(double lakhs)
{
    if (lakhs < 0.01)
        return {lakhs * 100000.0, ""};
    if (lakhs < 1.0)
        return {lakhs * 100.0, " K"};
    if (lakhs < 100.0)
        return {lakhs, " L"};
    return {lakhs / 100.0, " Cr"};
}

void FormatCellValue(char* buffer, std::size_t size, const char* format, double value)
{
    if (size == 0)
        return;
    const int written = std::snprintf(buffer, size, *format == '\0' ? "%.2lf" : format, value);
    if (written <= 1 || buffer[0] != '-')
        return;
    // "-0.00" reads as a loss that is not there: a value that rounds to zero has no sign.
    for (const char* c = buffer + 1; *c != '\0'; ++c)
        if (*c != '0' && *c != '.')
            return;
    std::memmove(buffer, buffer + 1, std::strlen(buffer));
}

double InTheMoney(bool call, double spot, double strike) { return call ? spot - strike : strike - spot; }

bool IntervalAveragePrice(const BroadCastRecord& record, const BroadCastRecord& reference, double& price)
{
    const std::uint32_t volume = record.Volume();
    const std::uint32_t referenceVolume = reference.Volume();
    if (reference.RecordTime() <= 1 || volume == 0 || referenceVolume >= volume)
        return false;
    const double value = record.AveragePrice() * static_cast<double>(volume) -
                         reference.AveragePrice() * static_cast<double>(referenceVolume);
    price = value / static_cast<double>(volume - referenceVolume);
    return Finite(price);
}

std::int64_t LocalSecondsOfDay(std::int64_t time)
{
    const std::time_t when = static_cast<std::time_t>(time);
    std::tm local{};
    if (localtime_r(&when, &local) == nullptr)
        return 0;
    return local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
}

int LocalDate(std::int64_t time)
{
    const std::time_t when = static_cast<std::time_t>(time);
    std::tm local{};
    if (localtime_r(&when, &local) == nullptr)
        return 0;
    return (local.tm_year + 1900) * 10000 + (local.tm_mon + 1) * 100 + local.tm_mday;
}

// ---- the refresh ---------------------------------------------------------------------------------

CWatchQuoteRefresh::CWatchQuoteRefresh(CWatchGridRows& rows, IQuoteRowView& view, QuoteRefreshServices services)
    : m_rows(rows), m_view(view), m_services(std::move(services))
{
    m_excel = m_services.Excel != nullptr ? m_services.Excel : std::make_shared<ExcelGridState>();
    if (!m_services.Clock)
        m_services.Clock = [] { return static_cast<std::int64_t>(std::time(nullptr)); };
}

CWatchQuoteRefresh::~CWatchQuoteRefresh()
{
    try {
        for (const auto& [key, count] : m_subscriptions)
            for (int i = 0; i < count; ++i)
                SendRelease(key);
    } catch (...) {
        // A host that failed to take a release cannot be helped while the grid goes.
    }
}

std::int64_t CWatchQuoteRefresh::SecondsOfDay(std::int64_t time)
{
    if (time < m_dayStart || time >= m_dayStart + kSecondsPerDay || m_dayStart == 0)
        m_dayStart = time - LocalSecondsOfDay(time);
    return time - m_dayStart;
}

CWatchQuoteRefresh::RowState* CWatchQuoteRefresh::FindState(const CVRKPGridRow* row) const
{
    auto* state = static_cast<RowState*>(row->GetData());
    return state != nullptr && m_states.count(state) != 0 ? state : nullptr;
}

CWatchQuoteRefresh::RowState& CWatchQuoteRefresh::StateOf(CVRKPGridRow* row)
{
    if (RowState* state = FindState(row))
        return *state;
    auto made = std::make_unique<RowState>();
    RowState* state = made.get();
    m_states.emplace(state, std::move(made));
    row->SetData(state);
    return *state;
}

std::int64_t CWatchQuoteRefresh::CallbackId()
{
    if (m_callbackId == 0 && m_services.Host != nullptr && m_services.OnWatchRecord != nullptr)
        m_callbackId = static_cast<std::int64_t>(
            m_services.Host->RegisterCallback(reinterpret_cast<const void*>(m_services.OnWatchRecord)));
    return m_callbackId;
}

void CWatchQuoteRefresh::SendRelease(const ScriptKey& key)
{
    if (m_services.Host == nullptr)
        return;
    Base::CTagValueMessage message(Base::kTagValueModePlain);
    message.Add(Tag::MessageCode, kCodeReleaseSubscription);
    message.AddString(Tag::Exchange, key.Exchange, kKeyTextChars);
    message.AddString(Tag::SecurityID, key.SecurityID, kKeyTextChars);
    message.Add(Tag::ReleaseType, kReleaseWatchType);
    // The callback's id lets the host drop this grid's reference and no one else's.
    message.Add(Tag::PluginWindow, CallbackId());
    m_services.Host->CallPluginDataSend(message);
}

void CWatchQuoteRefresh::Subscribe(const ScriptKey& key, RowState* owner)
{
    if (key.IsEmpty() || m_services.Host == nullptr || m_services.OnWatchRecord == nullptr)
        return;
    m_services.Host->SendWatchBroadCastRequest(m_services.OnWatchRecord, key);
    ++m_subscriptions[key];
    if (owner != nullptr && owner->SubscribedCount < static_cast<int>(owner->Subscribed.size()))
        owner->Subscribed[static_cast<std::size_t>(owner->SubscribedCount++)] = key;
}

void CWatchQuoteRefresh::SubscribeUnlessCached(const ScriptKey& key, RowState* owner)
{
    if (key.IsEmpty() || m_services.Host == nullptr)
        return;
    KorvuBroadCastRecord cached{};
    if (m_services.Host->GetWatch(key, cached))
        return;
    Subscribe(key, owner);
}

void CWatchQuoteRefresh::TakeNamingSubscriptions()
{
    if (m_services.Naming == nullptr)
        return;
    for (const ScriptKey& key : m_services.Naming->Subscriptions())
        if (m_namingTaken.insert(key).second)
            ++m_subscriptions[key];
}

void CWatchQuoteRefresh::ReleaseSubscriptions()
{
    TakeNamingSubscriptions();
    for (const auto& [key, count] : m_subscriptions)
        for (int i = 0; i < count; ++i)
            SendRelease(key);
    m_subscriptions.clear();
    m_namingTaken.clear();
    for (auto& [key, state] : m_states)
        state->SubscribedCount = 0;
    // The underlyings are asked for again by the next rows that need them.
    if (m_services.Naming != nullptr)
        m_services.Naming->ForgetSubscriptions();
}

void CWatchQuoteRefresh::ReleaseHeld(RowState& state)
{
    for (int i = 0; i < state.SubscribedCount; ++i) {
        const ScriptKey& key = state.Subscribed[static_cast<std::size_t>(i)];
        const auto counted = m_subscriptions.find(key);
        if (counted == m_subscriptions.end())
            continue;
        SendRelease(key);
        if (--counted->second <= 0)
            m_subscriptions.erase(counted);
    }
    state.SubscribedCount = 0;
}

void CWatchQuoteRefresh::ReleaseRow(WatchRow& row)
{
    auto* gridRow = static_cast<CVRKPGridRow*>(row.GridRow);
    if (gridRow != nullptr) {
        ClearRowHighlight(gridRow);
        if (m_services.BlinkRows != nullptr)
            m_services.BlinkRows->erase(gridRow);
        if (RowState* state = FindState(gridRow)) {
            ReleaseHeld(*state);
            m_deferred -= state->HasDeferred ? 1 : 0;
            gridRow->SetData(nullptr);
            m_states.erase(state);
        }
    }
    row.Expired = 1;
    if (m_rows.Tables().IsIndexed(row))
        m_rows.Tables().UnindexRowByKey(row);
}

// ---- the first fill ------------------------------------------------------------------------------

int CWatchQuoteRefresh::PriceDecimalsOf(const WatchRow& row) const
{
    const int decimals = row.Master != nullptr ? row.Master->PriceDecimals : 2;
    return decimals >= 1 && decimals <= 8 ? decimals : 2;
}

void CWatchQuoteRefresh::SetIndicator(CVRKPGridRow& gridRow, double value)
{
    CVRKPGridItem& item = *gridRow.GetItem(WatchCol::Indicator);
    SetNumber(item, value, 2);
    const int image = ImageOf(value);
    if (item.image != image) {
        item.image = image;
        item.icon = m_view.Image(image);
    }
}

void CWatchQuoteRefresh::FirstFill(WatchRow& row, bool redraw)
{
    if (row.Master == nullptr || row.GridRow == nullptr)
        return;
    auto& gridRow = *static_cast<CVRKPGridRow*>(row.GridRow);
    if (gridRow.GetItemCount() < kWatchColumnCount)
        gridRow.EnsureColumns(kWatchColumnCount);
    RowState& state = StateOf(&gridRow);
    // A row subscribed again (its script re-entered or re-resolved) gives back what it held
    // before; the new key was already asked for, so a script kept never drops to nothing.
    ReleaseHeld(state);
    // SubscribeScript has just asked for the row's key: it is counted here.
    if (m_services.OnWatchRecord != nullptr && !row.Key.IsEmpty()) {
        ++m_subscriptions[row.Key];
        if (state.SubscribedCount < static_cast<int>(state.Subscribed.size()))
            state.Subscribed[static_cast<std::size_t>(state.SubscribedCount++)] = row.Key;
    }
    TakeNamingSubscriptions();

    const MasterRecord& master = *row.Master;
    BroadCastRecord& record = row.LastRecord;
    const int decimals = PriceDecimalsOf(row);
    const auto price = [&](int column, double value) {
        if (Finite(value))
            SetNumber(*gridRow.GetItem(column), value, decimals);
    };
    SetNumber(*gridRow.GetItem(WatchCol::BuyQty), record.BestBuyQty(), 0);
    SetNumber(*gridRow.GetItem(WatchCol::SellQty), record.BestSellQty(), 0);
    SetNumber(*gridRow.GetItem(WatchCol::LTQty), record.LastQty(), 0);
    SetNumber(*gridRow.GetItem(WatchCol::TradeVolume), record.Volume(), 0);
    price(WatchCol::BuyPrice, record.BestBuyPrice());
    price(WatchCol::SellPrice, record.BestSellPrice());
    price(WatchCol::LTP, record.LastPrice());
    price(WatchCol::Open, record.Open());
    price(WatchCol::High, record.High());
    price(WatchCol::Low, record.Low());
    price(WatchCol::ATP, record.AveragePrice());
    char text[kTextChars];
    std::snprintf(text, sizeof text, "%.*s", static_cast<int>(strnlen(master.CaText, sizeof master.CaText)),
                  master.CaText);
    SetText(*gridRow.GetItem(WatchCol::CA), text);

    // Row creation showed the previous close; a snapshot without a close takes it over.
    const double previousClose = Finite(master.PrevClose) ? master.PrevClose : 0.0;
    if (record.Close() == 0 && previousClose != 0) {
        record.SetClose(previousClose);
        price(WatchCol::Close, previousClose);
    } else if (record.Close() != previousClose) {
        price(WatchCol::Close, record.Close());
    }

    // Without a previous open interest there is nothing to compare with.
    const double previousOi = Finite(master.PrevOpenInterest) ? master.PrevOpenInterest : 0.0;
    if (previousOi != 0) {
        row.OiChangePercent = (static_cast<double>(record.OpenInterest()) - previousOi) * 100.0 / previousOi;
        if (row.OiChangePercent != row.ShownOiChangePercent) {
            row.ShownOiChangePercent = row.OiChangePercent;
            SetNumber(*gridRow.GetItem(WatchCol::ChangeInOI), row.OiChangePercent, 2);
            SetIndicator(gridRow, row.OiChangePercent);
        }
    } else {
        Blank(*gridRow.GetItem(WatchCol::ChangeInOI));
    }

    const double close = record.Close();
    const double last = record.LastPrice();
    const bool traded = HasTraded(record);
    if (!traded)
        ShowNoChange(row, gridRow);
    if (traded && close != 0 && Finite(close) && Finite(last)) {
        row.PercentChange = (last - close) * 100.0 / std::fabs(close);
        if (row.PercentChange != row.ShownPercentChange) {
            row.ShownPercentChange = row.PercentChange;
            SetNumber(*gridRow.GetItem(WatchCol::Percentage), row.PercentChange, 2);
            SetIndicator(gridRow, row.PercentChange);
        }
    }

    if (m_services.Options != nullptr && m_services.Options->Spread) {
        const std::string exchange = UpperText(master.Exchange, sizeof master.Exchange);
        if (exchange == "NSEFO" || exchange == "BSEFO")
            SpreadLinks(row, state);
    }

    if (traded && Finite(close) && Finite(last)) {
        row.Difference = last - close;
        if (row.Difference != row.ShownDifference) {
            row.ShownDifference = row.Difference;
            SetNumber(*gridRow.GetItem(WatchCol::Difference), row.Difference, decimals);
            CVRKPGridItem& symbol = *gridRow.GetItem(WatchCol::Symbol);
            const WatchSettings& settings = *m_services.Settings;
            SetBack(symbol, settings.EnableColorSymbol ? SignColor(row.Difference, ColorFromRef(settings.BuyColor),
                                                                   ColorFromRef(settings.SellColor))
                                                       : QColor());
        }
        if (row.Difference == 0) {
            CVRKPGridItem& indicator = *gridRow.GetItem(WatchCol::Indicator);
            indicator.image = 2;
            indicator.icon = m_view.Image(2);
        }
    }

    std::snprintf(text, sizeof text, "%.*s", static_cast<int>(strnlen(master.UnderlyingName, sizeof master.UnderlyingName)),
                  master.UnderlyingName);
    SetText(*gridRow.GetItem(WatchCol::ISINCode), text);
    std::snprintf(text, sizeof text, "%.*s", static_cast<int>(strnlen(master.ScriptName, sizeof master.ScriptName)),
                  master.ScriptName);
    SetText(*gridRow.GetItem(WatchCol::ScriptName), text);
    if (redraw)
        m_view.RowChanged(&gridRow);
}

void CWatchQuoteRefresh::SpreadLinks(WatchRow& row, RowState& state)
{
    CInstrumentNaming* naming = m_services.Naming;
    if (naming == nullptr)
        return;
    const MasterRecord& master = *row.Master;
    auto& gridRow = *static_cast<CVRKPGridRow*>(row.GridRow);
    const std::string type = UpperText(master.SecurityType, sizeof master.SecurityType);
    const std::int64_t now = m_services.Clock();
    if (Contains(type, "FUT")) {
        row.OwnFutureMaster = row.Master;
        row.CashMaster = naming->FindCashUnderlying(row.Master);
        const std::vector<std::string> expiries = naming->ListExpiries(
            Naming::FieldText(master.Exchange), Naming::FieldText(master.SecurityType), Naming::FieldText(master.Symbol));
        if (expiries.size() >= 2) {
            if (FixedTextEqual32(row.ExpiryDate, expiries[1].c_str())) {
                row.SpreadLegMaster = naming->FindFutureOfExpiry(row.Master, expiries[0]);
                if (row.SpreadLegMaster != nullptr) {
                    SubscribeUnlessCached(Naming::QuoteKeyOf(*row.SpreadLegMaster), &state);
                    row.DaysBetweenExpiries = static_cast<double>(
                        (master.ExpiryTime - row.SpreadLegMaster->ExpiryTime) / kSecondsPerDay);
                }
            } else {
                row.SpreadLegMaster = nullptr;
                Blank(*gridRow.GetItem(WatchCol::F2FYLD));
            }
        }
        if (row.CashMaster != nullptr)
            SubscribeUnlessCached(Naming::QuoteKeyOf(*row.CashMaster), &state);
        // Whole days left to the near expiry.
        const std::int64_t span = master.ExpiryTime - now;
        if (span >= kSecondsPerDay)
            row.DaysToNearExpiry = static_cast<double>(span / kSecondsPerDay);
    } else if (Contains(type, "SPREAD")) {
        const std::string id = Naming::FieldText(master.SecurityID);
        const std::size_t bar = id.find('|');
        if (bar == std::string::npos)
            return;
        const std::string exchange = Naming::FieldText(master.Exchange);
        const std::size_t next = id.find('|', bar + 1);
        const MasterRecord* first = naming->FindContractById(exchange, id.substr(0, bar));
        const MasterRecord* second = naming->FindContractById(
            exchange, id.substr(bar + 1, next == std::string::npos ? std::string::npos : next - bar - 1));
        row.SpreadLegMaster = first;
        if (first != nullptr && second != nullptr) {
            SubscribeUnlessCached(Naming::QuoteKeyOf(*first), &state);
            row.OwnFutureMaster = nullptr;
            row.CashMaster = nullptr;
            row.DaysBetweenExpiries = static_cast<double>((second->ExpiryTime - first->ExpiryTime) / kSecondsPerDay);
        }
    }
}

// ---- fan-in --------------------------------------------------------------------------------------

void CWatchQuoteRefresh::OnBroadCast(const BroadCastRecord& record)
{
    if (m_rows.Tables().RowsByKey().empty())
        return;
    const ScriptKey& key = record.GetKey();
    const bool excelOn = m_services.ExcelOn != nullptr && *m_services.ExcelOn;
    int number = -1;
    while (WatchRow* row = m_rows.Tables().NextRowOfScript(key, number)) {
        RefreshRow(*row, record);
        if (!excelOn || row->Master == nullptr)
            continue;
        std::lock_guard guard(m_excel->Lock);
        // One entry per script: the row refreshed last gives the values.
        ExcelRowRecord& kept = m_excel->Pending[row->Master];
        kept.Quote = row->LastRecord;
        kept.Master = row->Master;
        kept.NetQty = row->NetQty;
        kept.OrderQty = row->OrderQty;
        kept.Difference = row->Difference;
        kept.PercentChange = row->PercentChange;
        kept.OpenInterestChange = row->OiChangePercent;
        kept.RollOver = row->RollOver;
        kept.ImpliedVolatility = row->ImpliedVolatility;
        kept.Vega = row->Vega;
        kept.Theta = row->Theta;
        kept.Gamma = row->Gamma;
        kept.Delta = row->Delta;
        kept.BuyImpliedVolatility = row->BuyIv;
        kept.SellImpliedVolatility = row->SellIv;
        kept.CloseImpliedVolatility = row->CloseIv;
        kept.IntervalAveragePrice = row->IntervalAvgPrice;
        kept.SyntheticPrice = row->SyntheticPrice;
    }
}

void CWatchQuoteRefresh::StoreRecordInRows(const BroadCastRecord& record)
{
    if (m_rows.Tables().RowsByKey().empty())
        return;
    int number = -1;
    while (WatchRow* row = m_rows.Tables().NextRowOfScript(record.GetKey(), number))
        row->ReferenceRecord = record;
}

bool CWatchQuoteRefresh::RefreshRow(WatchRow& row, const BroadCastRecord& record)
{
    auto* gridRow = static_cast<CVRKPGridRow*>(row.GridRow);
    if (gridRow == nullptr || row.Master == nullptr)
        return false;
    RowState& state = StateOf(gridRow);
    const bool excelOn = m_services.ExcelOn != nullptr && *m_services.ExcelOn;
    if (!excelOn && !m_view.IsRowInView(gridRow)) {
        state.Deferred = record;
        m_deferred += state.HasDeferred ? 0 : 1;
        state.HasDeferred = true;
        return false;
    }
    m_deferred -= state.HasDeferred ? 1 : 0;
    state.HasDeferred = false;
    if (gridRow->GetItemCount() < kWatchColumnCount)
        gridRow->EnsureColumns(kWatchColumnCount);
    ApplyRefresh(row, record, *gridRow);
    ++RefreshedRows;
    m_view.RowChanged(gridRow);
    return true;
}

void CWatchQuoteRefresh::StartHighlight(CVRKPGridRow& gridRow, std::int32_t color)
{
    const std::int32_t timer = m_services.Settings->HighLowTimer;
    if (m_replaying || timer < 0 || m_services.HighlightRows == nullptr)
        return;
    (*m_services.HighlightRows)[&gridRow] = timer == 0 ? 0 : m_services.Clock() + timer;
    StateOf(&gridRow).HighlightColor = color;
}

void CWatchQuoteRefresh::ApplyRefresh(WatchRow& row, const BroadCastRecord& incoming, CVRKPGridRow& gridRow)
{
    const WatchSettings& settings = *m_services.Settings;
    const GlobalWatchOptions& options = *m_services.Options;
    const MasterRecord& master = *row.Master;
    const BroadCastRecord& last = row.LastRecord;
    const int decimals = PriceDecimalsOf(row);
    const QColor rise = ColorFromRef(settings.BuyColor);
    const QColor fall = ColorFromRef(settings.SellColor);

    // A price that is not a number keeps the cell as it was: the record carries the
    // last good value on, and what derives from the prices is blanked this time.
    BroadCastRecord record = incoming;
    bool badPrice = false;
    const auto keep = [&](double (BroadCastRecord::*get)() const, void (BroadCastRecord::*set)(double)) {
        if (!Finite((record.*get)())) {
            (record.*set)((last.*get)());
            badPrice = true;
        }
    };
    keep(&BroadCastRecord::BestBuyPrice, &BroadCastRecord::SetBestBuyPrice);
    keep(&BroadCastRecord::BestSellPrice, &BroadCastRecord::SetBestSellPrice);
    keep(&BroadCastRecord::LastPrice, &BroadCastRecord::SetLastPrice);
    keep(&BroadCastRecord::AveragePrice, &BroadCastRecord::SetAveragePrice);
    keep(&BroadCastRecord::Open, &BroadCastRecord::SetOpen);
    keep(&BroadCastRecord::High, &BroadCastRecord::SetHigh);
    keep(&BroadCastRecord::Low, &BroadCastRecord::SetLow);
    keep(&BroadCastRecord::Close, &BroadCastRecord::SetClose);
    keep(&BroadCastRecord::LifeLow, &BroadCastRecord::SetLifeLow);
    keep(&BroadCastRecord::LifeHigh, &BroadCastRecord::SetLifeHigh);
    keep(&BroadCastRecord::TradedValueLakhs, &BroadCastRecord::SetTradedValueLakhs);
    if (badPrice && m_loggedBad.insert(row.Key).second) {
        char text[kTextChars * 2];
        std::snprintf(text, sizeof text, "Quotix: a quote of %.48s %.48s carries a price that is not a number",
                      row.Key.Exchange, row.Key.SecurityID);
        if (m_services.Log)
            m_services.Log(text);
        else if (m_services.Host != nullptr)
            m_services.Host->Log(text);
    }

    const auto changeColoured = [&](int column, double value, double previous, bool on, int places) {
        CVRKPGridItem& item = *gridRow.GetItem(column);
        SetNumber(item, value, places);
        if (!on)
            SetBack(item, QColor());
        else if (value > previous)
            SetBack(item, rise);
        else if (value < previous)
            SetBack(item, fall);
    };
    // 2. Best quotes.
    changeColoured(WatchCol::BuyQty, record.BestBuyQty(), last.BestBuyQty(), settings.EnableColorBuyQty, 0);
    changeColoured(WatchCol::BuyPrice, record.BestBuyPrice(), last.BestBuyPrice(), settings.EnableColorBuy, decimals);
    changeColoured(WatchCol::SellPrice, record.BestSellPrice(), last.BestSellPrice(), settings.EnableColorSell,
                   decimals);
    changeColoured(WatchCol::SellQty, record.BestSellQty(), last.BestSellQty(), settings.EnableColorSellQty, 0);

    // 3. The day's open, high, low and close; a new high or low after the first one
    // highlights the row.
    if (record.Open() != last.Open())
        SetNumber(*gridRow.GetItem(WatchCol::Open), record.Open(), decimals);
    if (record.High() != last.High()) {
        SetNumber(*gridRow.GetItem(WatchCol::High), record.High(), decimals);
        if (last.High() != 0 && record.High() > last.High())
            StartHighlight(gridRow, settings.HighColor);
    }
    if (record.Low() != last.Low()) {
        SetNumber(*gridRow.GetItem(WatchCol::Low), record.Low(), decimals);
        if (last.Low() != 0 && record.Low() < last.Low())
            StartHighlight(gridRow, settings.LowColor);
    }
    if (record.Close() != last.Close())
        SetNumber(*gridRow.GetItem(WatchCol::Close), record.Close(), decimals);

    // 4, 5, 6. Last trade, times, life range, open interest, bands.
    changeColoured(WatchCol::LTP, record.LastPrice(), last.LastPrice(), settings.EnableColorLtp, decimals);
    char text[kTextChars];
    if (record.LastTradeTime() != last.LastTradeTime() || gridRow.GetItem(WatchCol::TradedTime)->IsTextEmpty()) {
        FormatTimeOfDay(text, SecondsOfDay(record.LastTradeTime()));
        SetText(*gridRow.GetItem(WatchCol::TradedTime), text);
    }
    if (record.RecordTime() != last.RecordTime() || gridRow.GetItem(WatchCol::UpdateTime)->IsTextEmpty()) {
        FormatTimeOfDay(text, SecondsOfDay(record.RecordTime()));
        SetText(*gridRow.GetItem(WatchCol::UpdateTime), text);
    }
    SetNumber(*gridRow.GetItem(WatchCol::LTHigh), record.LifeHigh(), decimals);
    SetNumber(*gridRow.GetItem(WatchCol::LTLow), record.LifeLow(), decimals);
    SetNumber(*gridRow.GetItem(WatchCol::OpenInt), record.OpenInterest(), 0);
    if (Finite(master.UpperBand))
        SetNumber(*gridRow.GetItem(WatchCol::UpperBand), master.UpperBand, decimals);
    if (Finite(master.LowerBand))
        SetNumber(*gridRow.GetItem(WatchCol::LowerBand), master.LowerBand, decimals);

    // 7. The day's reference record, once, from the cut-off time on.
    if (row.ReferenceRecord.RecordTime() == 0 && SecondsOfDay(record.RecordTime()) >= kDayCutOffSeconds) {
        BroadCastRecord stored;
        if (m_services.Hub != nullptr && m_services.Hub->GetBroadCastRecord(row.Key, stored, true))
            row.ReferenceRecord = stored;
        else
            row.ReferenceRecord = last;
    }
    // 8. The average price since the reference.
    double interval = 0;
    if (badPrice)
        Blank(*gridRow.GetItem(WatchCol::vWAP));
    else if (IntervalAveragePrice(record, row.ReferenceRecord, interval)) {
        row.IntervalAvgPrice = interval;
        SetNumber(*gridRow.GetItem(WatchCol::vWAP), interval, decimals);
    }

    // 9, 10. Options.
    if (gridRow.GetItem(WatchCol::SecurityType)->Text().contains(QLatin1StringView("OPT")))
        RefreshOption(row, record, gridRow, badPrice);

    // 11. Open-interest change; none while the previous open interest is 0.
    const double previousOi = Finite(master.PrevOpenInterest) ? master.PrevOpenInterest : 0.0;
    if (previousOi != 0) {
        row.OiChangePercent = (static_cast<double>(record.OpenInterest()) - previousOi) * 100.0 / previousOi;
        if (row.OiChangePercent != row.ShownOiChangePercent) {
            row.ShownOiChangePercent = row.OiChangePercent;
            SetNumber(*gridRow.GetItem(WatchCol::ChangeInOI), row.OiChangePercent, 2);
            SetIndicator(gridRow, row.OiChangePercent);
        }
    } else {
        row.OiChangePercent = 0;
        Blank(*gridRow.GetItem(WatchCol::ChangeInOI));
    }

    // 12. Change against the close.
    if (badPrice) {
        Blank(*gridRow.GetItem(WatchCol::Percentage));
        Blank(*gridRow.GetItem(WatchCol::Difference));
        row.ShownPercentChange = std::nan("");
        row.ShownDifference = std::nan("");
    } else if (!HasTraded(record)) {
        ShowNoChange(row, gridRow);
    } else if (record.Close() != last.Close() || record.LastPrice() != last.LastPrice() ||
               std::isnan(row.ShownDifference)) {
        const double close = record.Close();
        if (close != 0) {
            row.PercentChange = (record.LastPrice() - close) * 100.0 / std::fabs(close);
            if (row.PercentChange != row.ShownPercentChange) {
                row.ShownPercentChange = row.PercentChange;
                CVRKPGridItem& item = *gridRow.GetItem(WatchCol::Percentage);
                SetNumber(item, row.PercentChange, 2);
                SetBack(item, SignColor(row.PercentChange, rise, fall));
                SetIndicator(gridRow, row.PercentChange);
            }
        }
        row.Difference = record.LastPrice() - close;
        if (row.Difference != row.ShownDifference) {
            row.ShownDifference = row.Difference;
            CVRKPGridItem& item = *gridRow.GetItem(WatchCol::Difference);
            SetNumber(item, row.Difference, decimals);
            SetBack(item, SignColor(row.Difference, rise, fall));
            CVRKPGridItem& symbol = *gridRow.GetItem(WatchCol::Symbol);
            if (!settings.EnableColorSymbol || row.Difference == 0) {
                SetBack(symbol, QColor());
            } else {
                SetBack(symbol, row.Difference > 0 ? rise : fall);
            }
        }
    }

    // 13. Last traded quantity.
    changeColoured(WatchCol::LTQty, record.LastQty(), last.LastQty(), settings.EnableColorLtq, 0);

    // 14. Spreads and yields.
    if (options.Spread) {
        if (badPrice) {
            for (int column : {WatchCol::C2FSpread, WatchCol::F2FSpread, WatchCol::C2FYLD, WatchCol::F2FYLD})
                Blank(*gridRow.GetItem(column));
            row.CashFutureSpread = row.CashFutureYield = row.FarFutureSpread = row.FarFutureYield = std::nan("");
        } else {
            RefreshSpreads(row, record, gridRow);
        }
    }

    // 15. Volume, average price and the traded value in its unit (a scaled copy: the
    // record keeps lakhs).
    SetNumber(*gridRow.GetItem(WatchCol::TradeVolume), record.Volume(), 0);
    SetNumber(*gridRow.GetItem(WatchCol::ATP), record.AveragePrice(), decimals);
    if (record.TradedValueLakhs() != last.TradedValueLakhs() || gridRow.GetItem(WatchCol::Value)->IsTextEmpty()) {
        const ScaledValue scaled = ScaleTradedValue(record.TradedValueLakhs());
        std::snprintf(text, sizeof text, "%.2lf%s", scaled.Value, scaled.Unit);
        SetText(*gridRow.GetItem(WatchCol::Value), text);
    }

    // A highlighted row shows its high or low colour over every cell until it ends.
    if (m_services.HighlightRows != nullptr && m_services.HighlightRows->count(&gridRow) != 0) {
        const QColor back = ColorFromRef(StateOf(&gridRow).HighlightColor);
        for (int column = 0; column < gridRow.GetItemCount(); ++column)
            SetBack(*gridRow.GetItem(column), back);
    }

    // 16, 17.
    const CVRKPGridItem& order = *gridRow.GetItem(WatchCol::OrderQty);
    row.OrderQty = order.isNumber ? static_cast<std::int32_t>(order.number) : order.Text().toInt();
    row.LastRecord = record;
}

void CWatchQuoteRefresh::BlankOptionCells(CVRKPGridRow& gridRow)
{
    for (int column = WatchCol::Iv; column <= WatchCol::DeltaLot; ++column)
        Blank(*gridRow.GetItem(column));
}

void CWatchQuoteRefresh::RefreshOption(WatchRow& row, const BroadCastRecord& record, CVRKPGridRow& gridRow,
                                       bool badPrice)
{
    const MasterRecord& master = *row.Master;
    const GlobalWatchOptions& options = *m_services.Options;
    const WatchSettings& settings = *m_services.Settings;
    const GreeksFormats& formats = *m_services.Formats;
    const bool call = FixedTextEqual16(master.OptionType, "CE") && master.OptionType[2] == '\0';
    const bool put = FixedTextEqual16(master.OptionType, "PE") && master.OptionType[2] == '\0';
    if (!call && !put) {
        row.ImpliedVolatility = row.Vega = row.Theta = row.Gamma = row.Delta = row.SyntheticPrice = 0;
        return;
    }
    // The time to expiry counts whole days: worked out again on a new local date.
    const std::int64_t now = m_services.Clock();
    RowState& state = StateOf(&gridRow);
    const int today = LocalDate(now);
    if (state.PricingDate != today) {
        if (state.PricingDate != 0) {
            row.DaysToExpiry = ComputeDaysToExpiry(master.ExpiryTime, options.IncludeExpiryDay, 0, now);
            row.PricingDays = row.DaysToExpiry;
            row.Pricing.TimeYears = DaysToYears(row.PricingDays);
        }
        state.PricingDate = today;
    }

    // The underlying of the row's mode with its quotes: the synthetic future of the at-the-
    // money legs, the future, or the spot. The side and close volatilities below price on
    // the same underlying as the live one, so a row never mixes two models.
    double spot = 0, underlyingBuy = 0, underlyingSell = 0, underlyingClose = 0;
    if (row.UnderlyingMaster != nullptr && m_services.Host != nullptr) {
        BroadCastRecord watch;
        if (m_services.Host->GetWatch(Naming::QuoteKeyOf(*row.UnderlyingMaster), watch)) {
            const double last = watch.LastPrice();
            if (options.IvSource == IvSourceKind::Synthetic) {
                CInstrumentNaming* naming = m_services.Naming;
                const double rate = row.Pricing.Rate, years = row.Pricing.TimeYears;
                spot = naming != nullptr
                           ? naming->ComputeSyntheticPrice(row.Master, last, true, rate, years).value_or(0.0)
                           : 0.0;
                if (spot != 0) {
                    using Quote = CInstrumentNaming::SyntheticQuote;
                    underlyingBuy = naming->SyntheticQuoteOfLegs(row.Master, Quote::Buy, rate, years).value_or(0.0);
                    underlyingSell = naming->SyntheticQuoteOfLegs(row.Master, Quote::Sell, rate, years).value_or(0.0);
                    underlyingClose = naming->SyntheticQuoteOfLegs(row.Master, Quote::Close, rate, years).value_or(0.0);
                }
            } else {
                spot = last;
                underlyingBuy = watch.BestBuyPrice();
                underlyingSell = watch.BestSellPrice();
                underlyingClose = watch.Close();
                // An index has no book: its value is the price on either side.
                if (underlyingBuy == 0 && underlyingSell == 0)
                    underlyingBuy = underlyingSell = last;
            }
            if (spot == 0 && options.ZeroLtp)
                spot = (watch.BestBuyPrice() + watch.BestSellPrice()) / 2;
        }
    }
    if (!Finite(spot))
        spot = 0;
    row.Pricing.Spot = spot;
    row.Pricing.MarketPrice = record.LastPrice() == 0 && options.ZeroLtp
                                  ? (record.BestBuyPrice() + record.BestSellPrice()) / 2
                                  : record.LastPrice();
    // Options on a future or a synthetic future are priced on the forward (Black-76).
    row.Pricing.Yield = options.IvSource == IvSourceKind::Spot ? 0.0 : row.Pricing.Rate;

    char text[kTextChars];
    const OptionPricer* pricer = m_services.Pricer;
    const std::optional<double> iv =
        badPrice || pricer == nullptr
            ? std::nullopt
            : (call ? pricer->CallImpliedVolatility(row.Pricing) : pricer->PutImpliedVolatility(row.Pricing));
    std::optional<OptionPricer::Greeks> greeks;
    if (iv) {
        row.Pricing.Volatility = *iv / 100.0;
        greeks = pricer->AllGreeks(row.Pricing, call);
    }
    if (!iv || !greeks) {
        row.ImpliedVolatility = row.Vega = row.Theta = row.Gamma = row.Delta = 0;
        BlankOptionCells(gridRow);
    } else {
        row.ImpliedVolatility = *iv;
        row.Delta = greeks->Delta;
        row.Gamma = greeks->Gamma;
        row.Vega = greeks->Vega;
        row.Theta = greeks->Theta;
        // Formats in the order IV, Delta, Theta, Vega, Gamma, DeltaLot, ThetaLot, VegaLot, GammaLot.
        const auto put_ = [&](int column, const std::string& format, double value) {
            Format(text, format, value);
            SetText(*gridRow.GetItem(column), text);
        };
        put_(WatchCol::Iv, formats[0], row.ImpliedVolatility);
        put_(WatchCol::Delta, formats[1], row.Delta);
        put_(WatchCol::Theta, formats[2], row.Theta);
        put_(WatchCol::Vega, formats[3], row.Vega);
        put_(WatchCol::Gamma, formats[4], row.Gamma);
        const std::string exchange = UpperText(master.Exchange, sizeof master.Exchange);
        const double lot = exchange == "MCX" ? master.Multiplier : master.QtyMultiplier;
        if (Finite(lot)) {
            put_(WatchCol::DeltaLot, formats[5], row.Delta * lot);
            put_(WatchCol::ThetaLot, formats[6], row.Theta * lot);
            put_(WatchCol::VegaLot, formats[7], row.Vega * lot);
            put_(WatchCol::GammaLot, formats[8], row.Gamma * lot);
        }
    }
    row.SyntheticPrice = spot;
    SetText(*gridRow.GetItem(WatchCol::ULSyntheticPrice), FormatRowText(master, spot).c_str());

    // In the money, against the row's strike.
    const double amount = InTheMoney(call, spot, row.Pricing.Strike);
    CVRKPGridItem& money = *gridRow.GetItem(WatchCol::InTheMoney);
    if (spot == 0 || !Finite(amount)) {
        Blank(money);
        SetBack(money, QColor());
    } else {
        FormatCellValue(text, sizeof text, "%.2lf", amount);
        SetText(money, text);
        SetBack(money, ColorFromRef(amount <= 0 ? settings.SellColor : settings.BuyColor));
    }

    // The implied volatility at the bid, the ask and the close; blank without an input.
    const auto sideIv = [&](int column, double underlying, double price, double& stored) {
        CVRKPGridItem& item = *gridRow.GetItem(column);
        OptionInputs inputs = row.Pricing;
        inputs.Spot = underlying;
        inputs.MarketPrice = price;
        const std::optional<double> value =
            spot == 0 || underlying == 0 || !Finite(underlying) || price == 0 || badPrice || pricer == nullptr
                ? std::nullopt
                : (call ? pricer->CallImpliedVolatility(inputs) : pricer->PutImpliedVolatility(inputs));
        if (!value) {
            stored = 0;
            Blank(item);
            return;
        }
        stored = *value;
        FormatCellValue(text, sizeof text, "%.2lf", stored);
        SetText(item, text);
    };
    sideIv(WatchCol::BuyIv, call ? underlyingSell : underlyingBuy, record.BestBuyPrice(), row.BuyIv);
    sideIv(WatchCol::SellIv, call ? underlyingBuy : underlyingSell, record.BestSellPrice(), row.SellIv);
    sideIv(WatchCol::CloseIV, underlyingClose, record.Close(), row.CloseIv);
}

double CWatchQuoteRefresh::LinkedPrice(const MasterRecord* master) const
{
    if (master == nullptr || m_services.Host == nullptr)
        return 0;
    BroadCastRecord watch;
    if (!m_services.Host->GetWatch(Naming::QuoteKeyOf(*master), watch))
        return 0;
    const double price = watch.LastPrice();
    return Finite(price) ? price : 0;
}

void CWatchQuoteRefresh::RefreshSpreads(WatchRow& row, const BroadCastRecord& record, CVRKPGridRow& gridRow)
{
    const WatchSettings& settings = *m_services.Settings;
    const QColor rise = ColorFromRef(settings.BuyColor);
    const QColor fall = ColorFromRef(settings.SellColor);
    const auto zero = [](double value) { return Near(value, 0.0); };
    const auto write = [&](int column, double value, double& stored) {
        if (!Finite(value)) {
            Blank(*gridRow.GetItem(column));
            return;
        }
        if (Near(value, stored) && !gridRow.GetItem(column)->IsTextEmpty())
            return;
        stored = value;
        CVRKPGridItem& item = *gridRow.GetItem(column);
        SetNumber(item, value, 2);
        SetBack(item, zero(value) ? QColor() : value > 0 ? rise : fall);
    };
    const MasterRecord& master = *row.Master;
    const std::string type = UpperText(master.SecurityType, sizeof master.SecurityType);

    if (row.OwnFutureMaster == nullptr && row.SpreadLegMaster != nullptr && Contains(type, "SPREAD")) {
        double spread = record.LastPrice();
        if (zero(spread))
            spread = record.BestBuyQty() == 0 || record.BestSellQty() == 0
                         ? master.Field40118
                         : (record.BestBuyPrice() + record.BestSellPrice()) / 2;
        const double leg = LinkedPrice(row.SpreadLegMaster);
        if (zero(leg) || zero(row.DaysBetweenExpiries))
            Blank(*gridRow.GetItem(WatchCol::F2FYLD));
        else
            write(WatchCol::F2FYLD, spread / leg / row.DaysBetweenExpiries * 100.0 * 365.0, row.FarFutureYield);
        write(WatchCol::F2FSpread, spread, row.FarFutureSpread);
        return;
    }
    if (row.OwnFutureMaster == nullptr)
        return;
    const double far = record.LastPrice();
    if (row.CashMaster != nullptr) {
        const double cash = LinkedPrice(row.CashMaster);
        if (!zero(row.DaysToNearExpiry) && !zero(cash) && !zero(far)) {
            const double spread = far - cash;
            write(WatchCol::C2FSpread, spread, row.CashFutureSpread);
            write(WatchCol::C2FYLD, spread / cash / row.DaysToNearExpiry * 365.0 * 100.0, row.CashFutureYield);
        } else {
            Blank(*gridRow.GetItem(WatchCol::C2FSpread));
            Blank(*gridRow.GetItem(WatchCol::C2FYLD));
        }
    }
    if (row.SpreadLegMaster == nullptr) {
        Blank(*gridRow.GetItem(WatchCol::F2FSpread));
        Blank(*gridRow.GetItem(WatchCol::F2FYLD));
        return;
    }
    const double near = LinkedPrice(row.SpreadLegMaster);
    if (!zero(near) && !zero(row.DaysBetweenExpiries) && !zero(far)) {
        const double spread = far - near;
        write(WatchCol::F2FSpread, spread, row.FarFutureSpread);
        write(WatchCol::F2FYLD, spread / near / row.DaysBetweenExpiries * 365.0 * 100.0, row.FarFutureYield);
    }
}

void CWatchQuoteRefresh::OnPosSizeChanged()
{
    if (m_deferred == 0)
        return;
    std::vector<CVRKPGridRow*> rows;
    m_view.RowsInDisplayOrder(rows);
    const bool excelOn = m_services.ExcelOn != nullptr && *m_services.ExcelOn;
    m_replaying = true;
    for (CVRKPGridRow* gridRow : rows) {
        RowState* state = FindState(gridRow);
        if (state == nullptr || !state->HasDeferred)
            continue;
        if (!excelOn && !m_view.IsRowInView(gridRow))
            continue;
        state->HasDeferred = false;
        --m_deferred;
        if (WatchRow* row = m_rows.Tables().FindRowByGridRow(gridRow); row != nullptr && row->Master != nullptr) {
            const BroadCastRecord record = state->Deferred;
            ApplyRefresh(*row, record, *gridRow);
            ++RefreshedRows;
            m_view.RowChanged(gridRow);
        }
    }
    m_replaying = false;
}

std::size_t CWatchQuoteRefresh::DeferredCount() const { return m_deferred; }

void CWatchQuoteRefresh::OnResetBroadCast()
{
    if (!m_view.AskYesNo(kResetBroadCastCaption, kResetBroadCastText))
        return;
    const GreeksFormats& formats = *m_services.Formats;
    char text[kTextChars];
    for (const auto& [gridRowKey, row] : m_rows.Tables().RowsByGridRow()) {
        if (row == nullptr || row->Master == nullptr || row->GridRow == nullptr)
            continue;
        auto& gridRow = *static_cast<CVRKPGridRow*>(row->GridRow);
        gridRow.EnsureColumns(kWatchColumnCount);
        const ScriptKey key = row->LastRecord.GetKey();
        row->LastRecord = BroadCastRecord();
        row->LastRecord.SetKey(key);
        row->ImpliedVolatility = row->Vega = row->Theta = row->Gamma = row->Delta = 0;
        row->Pricing.Volatility = 0;
        row->OiChangePercent = 0;
        row->ShownOiChangePercent = 0;
        const int decimals = PriceDecimalsOf(*row);
        for (int column : {WatchCol::BuyQty, WatchCol::SellQty, WatchCol::LTQty, WatchCol::TradeVolume,
                           WatchCol::OpenInt})
            SetNumber(*gridRow.GetItem(column), 0, 0);
        for (int column : {WatchCol::BuyPrice, WatchCol::SellPrice, WatchCol::LTP, WatchCol::Open, WatchCol::High,
                           WatchCol::Low, WatchCol::ATP})
            SetNumber(*gridRow.GetItem(column), 0, decimals);
        // The cleared last price is no trade: no change against the close either.
        ShowNoChange(*row, gridRow);
        SetNumber(*gridRow.GetItem(WatchCol::ChangeInOI), 0, 2);
        if (gridRow.GetItem(WatchCol::SecurityType)->Text().contains(QLatin1StringView("OPT"))) {
            const int columns[] = {WatchCol::Iv,    WatchCol::Delta,    WatchCol::Theta,
                                   WatchCol::Vega,  WatchCol::Gamma,    WatchCol::DeltaLot,
                                   WatchCol::ThetaLot, WatchCol::VegaLot, WatchCol::GammaLot};
            for (std::size_t i = 0; i < std::size(columns); ++i) {
                Format(text, formats[i], 0.0);
                SetText(*gridRow.GetItem(columns[i]), text);
            }
            SetText(*gridRow.GetItem(WatchCol::BuyIv), "0.00");
            SetText(*gridRow.GetItem(WatchCol::SellIv), "0.00");
        }
        m_view.RowChanged(&gridRow);
    }
    if (!m_rows.Tables().RowsByGridRow().empty())
        m_view.AdjustLayout();
}

// ---- net quantity and highlights -------------------------------------------------------------------

bool CWatchQuoteRefresh::InNetColours(CVRKPGridRow& gridRow, bool inverted)
{
    const WatchSettings& settings = *m_services.Settings;
    const QColor text = ColorFromRef(inverted ? settings.BackColor : settings.TextColor);
    const QColor back = ColorFromRef(inverted ? settings.TextColor : settings.BackColor);
    CVRKPGridItem* item = gridRow.GetItem(WatchCol::NetQty);
    if (item == nullptr)
        return false;
    item->textColor = text;
    item->backColor = back;
    return true;
}

void CWatchQuoteRefresh::ShowNetQty(WatchRow& row)
{
    auto* gridRow = static_cast<CVRKPGridRow*>(row.GridRow);
    if (gridRow == nullptr)
        return;
    SetNumber(*gridRow->GetItem(WatchCol::NetQty), row.NetQty, 0);
    m_view.RowChanged(gridRow);
}

void CWatchQuoteRefresh::SetNetQty(const ScriptKey& key, std::int32_t quantity)
{
    if (m_services.Host == nullptr)
        return;
    MasterRequest request;
    request.Kind = 0;
    MasterRequest::SetText(request.Exchange, Util::Utf8ToUtf16(Naming::FieldText(key.Exchange)));
    MasterRequest::SetText(request.SecurityId, Util::Utf8ToUtf16(Naming::FieldText(key.SecurityID)));
    m_services.Host->CallGetMasterRequest(request, nullptr, IWatchGridHub::kMasterLimit);
    const auto* master = reinterpret_cast<const MasterRecord*>(request.Result);
    if (master == nullptr)
        return;  // rows under the all-zero key: none
    const bool ownKey = m_rows.SubscribesByOwnKey();
    const ScriptKey rowsKey = ownKey ? ScriptKey(master->Exchange, master->SecurityID) : Naming::QuoteKeyOf(*master);
    int number = -1;
    while (WatchRow* row = m_rows.Tables().NextRowOfScript(rowsKey, number)) {
        auto* gridRow = static_cast<CVRKPGridRow*>(row->GridRow);
        if (gridRow == nullptr)
            continue;
        row->NetQty = quantity;
        const std::string shown = NetQuantityText(quantity, m_rows.QtyMode(), master->QtyMultiplier);
        SetText(*gridRow->GetItem(WatchCol::NetQty), shown.c_str());
        m_view.RowChanged(gridRow);
    }
}

void CWatchQuoteRefresh::HighlightScript(const ScriptKey& key)
{
    if (m_services.BlinkRows == nullptr)
        return;
    const auto blink = [this](const ScriptKey& rowsKey) {
        const auto found = m_rows.Tables().RowsByKey().find(rowsKey);
        if (found == m_rows.Tables().RowsByKey().end())
            return;
        for (const auto& [number, row] : found->second) {
            auto* gridRow = static_cast<CVRKPGridRow*>(row->GridRow);
            if (gridRow == nullptr || !InNetColours(*gridRow, true))
                continue;
            (*m_services.BlinkRows)[gridRow] = 0;
            m_view.RowChanged(gridRow);
        }
    };
    blink(key);
    if (m_services.Host == nullptr)
        return;
    MasterRequest request;
    MasterRequest::SetText(request.Exchange, Util::Utf8ToUtf16(Naming::FieldText(key.Exchange)));
    MasterRequest::SetText(request.SecurityId, Util::Utf8ToUtf16(Naming::FieldText(key.SecurityID)));
    m_services.Host->CallGetMasterRequest(request, nullptr, IWatchGridHub::kMasterLimit);
    const auto* master = reinterpret_cast<const MasterRecord*>(request.Result);
    if (master != nullptr) {
        const ScriptKey quoteKey = Naming::QuoteKeyOf(*master);
        if (!(quoteKey == key))
            blink(quoteKey);
    }
}

void CWatchQuoteRefresh::UpdateHighlights()
{
    const std::int64_t now = m_services.Clock();
    if (m_services.HighlightRows != nullptr) {
        auto& rows = *m_services.HighlightRows;
        for (auto it = rows.begin(); it != rows.end();) {
            if (it->second != 0 && it->second < now) {
                SetRowBackground(const_cast<CVRKPGridRow*>(it->first), m_services.Settings->BackColor);
                it = rows.erase(it);
            } else {
                ++it;
            }
        }
    }
    if (m_services.BlinkRows != nullptr) {
        auto& rows = *m_services.BlinkRows;
        for (auto it = rows.begin(); it != rows.end();) {
            auto* gridRow = const_cast<CVRKPGridRow*>(it->first);
            const bool normal = it->second == 0 || it->second == 2;
            InNetColours(*gridRow, !normal);
            m_view.RowChanged(gridRow);
            if (++it->second >= 3)
                it = rows.erase(it);
            else
                ++it;
        }
    }
}

void CWatchQuoteRefresh::ClearRowHighlight(CVRKPGridRow* row)
{
    if (row == nullptr || m_services.HighlightRows == nullptr)
        return;
    const auto found = m_services.HighlightRows->find(row);
    if (found == m_services.HighlightRows->end())
        return;
    m_services.HighlightRows->erase(found);
    SetRowBackground(row, m_services.Settings->BackColor);
}

void CWatchQuoteRefresh::SetRowBackground(CVRKPGridRow* row, std::int32_t color)
{
    if (row == nullptr)
        return;
    const QColor back = ColorFromRef(color);
    for (int column = 0; column < row->GetItemCount(); ++column)
        SetBack(*row->GetItem(column), back);
    m_view.RowChanged(row);
}

void CWatchQuoteRefresh::ApplySecurityIdEditable()
{
    const bool editable = m_services.Options != nullptr && m_services.Options->SecurityIdEditable;
    std::vector<CVRKPGridRow*> rows;
    m_view.RowsInDisplayOrder(rows);
    for (CVRKPGridRow* row : rows)
        if (CVRKPGridItem* item = row != nullptr ? row->GetItem(WatchCol::SecurityID) : nullptr)
            item->editable = editable;
    m_view.AdjustLayout();
}

int CWatchQuoteRefresh::FlushExcel() { return FlushExcelState(*m_excel); }

}  // namespace VRK::Quotix
