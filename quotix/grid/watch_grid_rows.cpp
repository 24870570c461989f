#include "quotix/grid/watch_grid_rows.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/tags.h"
#include "base/text_util.h"
#include "base/wire/tag_value.h"
#include "quotix/grid/instrument_naming.h"
#include "quotix/grid/watch_grid_functions.h"
#include "quotix/grid/watch_grid_hub.h"
#include "ui/host_api_table.h"
#include "ui/grid/grid_model.h"

namespace VRK::Quotix {

using Naming::FieldText;
using UI::CVRKPGridRow;

namespace {

// The master's question kinds the lookups ask.
constexpr int kKindInstrument = 5;
constexpr int kKindSymbol = 7;
constexpr int kKindExpiry = 9;
constexpr int kKindOptionType = 11;
constexpr int kKindStrike = 13;

constexpr int kIdentityTextColumns[] = {WatchCol::Exchange, WatchCol::SecurityID, WatchCol::SecurityType,
                                        WatchCol::Symbol,   WatchCol::ExpiryDate, WatchCol::Option,
                                        WatchCol::ScriptID};
constexpr int kIdentityEmptyColumns[] = {WatchCol::StrikePrice,   WatchCol::LotSize,  WatchCol::IssueEndDate,
                                         WatchCol::RollOver,      WatchCol::OrderQty, WatchCol::PrevOI};

std::string Upper16(const char (&field)[17])
{
    std::string text = FieldText(field);
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// A lot or strike the master gives as 0, negative or not a number shows as a blank cell.
bool Positive(double value) { return std::isfinite(value) && value > 0; }

int PriceDecimals(const MasterRecord& master)
{
    return master.PriceDecimals >= 1 && master.PriceDecimals <= 8 ? master.PriceDecimals : 2;
}

}  // namespace

bool IsOwnBackgroundColumn(int column)
{
    switch (column) {
    case WatchCol::Symbol: case WatchCol::BuyQty: case WatchCol::BuyPrice: case WatchCol::SellQty:
    case WatchCol::SellPrice: case WatchCol::LTQty: case WatchCol::LTP: case WatchCol::RollOver:
    case WatchCol::Option:
        return true;
    default:
        return false;
    }
}

bool IsKeyEditColumn(int column)
{
    switch (column) {
    case WatchCol::Exchange: case WatchCol::SecurityType: case WatchCol::Symbol: case WatchCol::ExpiryDate:
    case WatchCol::StrikePrice: case WatchCol::Option: case WatchCol::Remark:
        return true;
    default:
        return false;
    }
}

CWatchGridRows::CWatchGridRows(UI::CVRKPGridModel& model, IWatchGridView& view, const UI::CHostApiTable& host,
                               IWatchGridHub* hub, CInstrumentNaming* naming, const GlobalWatchOptions& options,
                               Clock clock)
    : m_tables(&view),
      m_model(model),
      m_view(view),
      m_host(host),
      m_hub(hub),
      m_naming(naming),
      m_options(options),
      m_clock(std::move(clock))
{}

CWatchGridRows::~CWatchGridRows() = default;

void CWatchGridRows::MarkExpiredRollOver(const std::string& key, const std::string& symbol, char letter)
{
    m_rollOverSymbols[key] = symbol;
    (letter == 'M' ? m_monthlyRollOver : m_weeklyRollOver) = true;
}

void CWatchGridRows::RewriteExcel()
{
    if (m_sheet == nullptr)
        return;
    const std::lock_guard<std::recursive_mutex> lock(m_excelLock);
    m_sheet->RewriteSheet();
}

// ---- cells -----------------------------------------------------------------------------------

void CWatchGridRows::SetText(CVRKPGridRow& gridRow, int column, const std::string& text)
{
    if (UI::CVRKPGridItem* item = gridRow.GetItem(column))
        item->SetText(QString::fromStdString(text));
}

void CWatchGridRows::Empty(CVRKPGridRow& gridRow, int column)
{
    if (UI::CVRKPGridItem* item = gridRow.GetItem(column)) {
        item->SetText(QString());
        item->number = 0;
    }
}

void CWatchGridRows::SetReadOnly(CVRKPGridRow& gridRow, int column)
{
    m_extras[&gridRow].ReadOnly.set(static_cast<std::size_t>(column));
    if (UI::CVRKPGridItem* item = gridRow.GetItem(column))
        item->editable = false;
}

bool CWatchGridRows::IsReadOnly(const CVRKPGridRow* gridRow, int column) const
{
    const auto found = m_extras.find(gridRow);
    return found != m_extras.end() && column >= 0 && column < kWatchColumnCount &&
           found->second.ReadOnly.test(static_cast<std::size_t>(column));
}

std::string CWatchGridRows::RowText(const CVRKPGridRow* gridRow) const
{
    const auto found = m_extras.find(gridRow);
    return found != m_extras.end() ? found->second.RowText : std::string();
}

void CWatchGridRows::ForgetGridRow(const CVRKPGridRow* gridRow)
{
    m_tables.ForgetGridRow(gridRow);
    m_extras.erase(gridRow);
    m_detached.erase(gridRow);
}

void CWatchGridRows::CreateRowItems(WatchRow& row)
{
    auto gridRow = std::make_unique<CVRKPGridRow>(0, kWatchColumnCount);
    row.GridRow = gridRow.get();
    m_extras[gridRow.get()] = Extras{};
    m_detached[gridRow.get()] = std::move(gridRow);
}

void CWatchGridRows::SetEditRights(CVRKPGridRow& gridRow)
{
    m_extras[&gridRow].ReadOnly.reset();
    for (int column = 0; column < gridRow.GetItemCount(); ++column)
        gridRow.GetItem(column)->editable = false;
    // Key cells open one at a time, through BeginKeyEdit; only the security id may be typed
    // into whenever the option allows it.
    gridRow.GetItem(WatchCol::SecurityID)->editable = m_options.SecurityIdEditable;
}

void CWatchGridRows::ClearIdentityCells(CVRKPGridRow& gridRow)
{
    for (int column : kIdentityTextColumns)
        SetText(gridRow, column, {});
    for (int column : kIdentityEmptyColumns)
        Empty(gridRow, column);
}

void CWatchGridRows::FinishOrderCells(WatchRow& row)
{
    auto& gridRow = *static_cast<CVRKPGridRow*>(row.GridRow);
    if (row.Master != nullptr && row.OrderQty > 0)
        row.OrderQty = ApplyLotRule(row.OrderQty, row.Master->QtyMultiplier);
    gridRow.GetItem(WatchCol::OrderQty)->SetNumber(row.OrderQty, 0);
    SetText(gridRow, WatchCol::Separator, kSeparatorText);
}

std::string CWatchGridRows::NetQuantityCell(const WatchRow& row, std::int32_t quantity) const
{
    return NetQuantityText(quantity, m_qtyMode, row.Master != nullptr ? row.Master->QtyMultiplier : 0.0);
}

void CWatchGridRows::IdentityFill(WatchRow& row, bool deriveRollOver)
{
    const MasterRecord& master = *row.Master;
    auto& gridRow = *static_cast<CVRKPGridRow*>(row.GridRow);

    // The master belongs to the host: its instrument text is upper-cased in a copy.
    const std::string type = Upper16(master.SecurityType);
    if (!Contains(type, "OPT")) {
        SetReadOnly(gridRow, WatchCol::Option);
        SetReadOnly(gridRow, WatchCol::StrikePrice);
    }
    if (master.ExpiryTime <= 0)
        SetReadOnly(gridRow, WatchCol::RollOver);
    m_extras[&gridRow].RowText = FieldText(master.StrikePattern);

    if (std::isfinite(master.PrevClose))
        gridRow.GetItem(WatchCol::Close)->SetNumber(master.PrevClose, PriceDecimals(master));
    else
        Empty(gridRow, WatchCol::Close);
    SetText(gridRow, WatchCol::Exchange, FieldText(master.Exchange));
    SetText(gridRow, WatchCol::SecurityID, FieldText(master.SecurityID));
    SetText(gridRow, WatchCol::SecurityType, type);
    SetText(gridRow, WatchCol::Symbol, FieldText(master.Symbol));
    SetText(gridRow, WatchCol::ExpiryDate, FieldText(master.ExpiryDate));

    const std::string optionType = FieldText(master.OptionType);
    if (!Contains(optionType, "XX")) {
        SetText(gridRow, WatchCol::Option, optionType);
        if (Positive(master.StrikePrice))
            gridRow.GetItem(WatchCol::StrikePrice)->SetNumber(master.StrikePrice, PriceDecimals(master));
        else
            Empty(gridRow, WatchCol::StrikePrice);
    } else {
        SetText(gridRow, WatchCol::Option, {});
        Empty(gridRow, WatchCol::StrikePrice);
    }

    SetText(gridRow, WatchCol::ScriptID, FieldText(master.ScriptID));
    if (master.ExpiryTime > 0)
        SetText(gridRow, WatchCol::IssueEndDate, FormatExpiryUtc(master.ExpiryTime));
    else
        Empty(gridRow, WatchCol::IssueEndDate);

    if (Positive(master.Multiplier))
        gridRow.GetItem(WatchCol::LotSize)->SetNumber(master.Multiplier, 0);
    else
        Empty(gridRow, WatchCol::LotSize);
    gridRow.GetItem(WatchCol::Difference)->SetNumber(row.Difference, PriceDecimals(master));
    if (std::isfinite(master.PrevOpenInterest) && std::fabs(master.PrevOpenInterest) < 1e18)
        gridRow.GetItem(WatchCol::PrevOI)->SetNumber(std::trunc(master.PrevOpenInterest), 0);
    else
        Empty(gridRow, WatchCol::PrevOI);

    if (deriveRollOver) {
        if (m_pasteInserting) {
            SetText(gridRow, WatchCol::RollOver, {});
            m_pasteInserting = false;
        } else if (master.WeeklyExpiry > master.MonthlyExpiry) {
            row.RollOver = 'W';
        } else if (master.MonthlyExpiry != 0) {
            row.RollOver = 'M';
        }
    }
    SetText(gridRow, WatchCol::RollOver, row.RollOver != 0 ? std::string(1, row.RollOver) : std::string());

    row.UnderlyingMaster = m_naming != nullptr ? m_naming->ResolveUnderlying(&master) : nullptr;
    FillPricingInputs(row);
    SendPositionQuery(master);

    if (m_hub != nullptr) {
        const std::int32_t quantity = m_hub->GetNetQty(ScriptKey(master.Exchange, master.SecurityID));
        if (quantity != 0)
            SetText(gridRow, WatchCol::NetQty, NetQuantityCell(row, quantity));
    }
}

void CWatchGridRows::FillPricingInputs(WatchRow& row)
{
    const MasterRecord& master = *row.Master;
    const std::int64_t now = m_clock();
    row.Pricing.Rate = m_hub != nullptr
                           ? m_hub->GetInterestRate(FieldText(row.Key.Exchange), FieldText(master.SecurityType))
                           : IWatchGridHub::kDefaultInterestRate;
    row.Pricing.Strike = std::isfinite(master.StrikePrice) ? master.StrikePrice : 0.0;
    if (row.DaysToExpiry < 1.0)
        row.DaysToExpiry = ComputeDaysToExpiry(master.ExpiryTime, m_options.IncludeExpiryDay, 0, now);
    if (row.PricingDays == 0)
        row.PricingDays = row.DaysToExpiry;

    if (now < master.ExpiryTime && now > row.NextDteRefresh) {
        KorvuDTEEntry entry{};
        m_host.GetDTEData(reinterpret_cast<const KorvuMasterRecord*>(&master), entry);
        if (entry.Segment[0] != '\0' && static_cast<std::int64_t>(row.DaysToExpiry) <= entry.DaysLimit) {
            const std::int32_t minutes = entry.Interval < 1 ? 60 : entry.Interval;
            row.NextDteRefresh = now + static_cast<std::int64_t>(minutes) * 60;
            if (entry.Valid != 0 && std::isfinite(entry.DaysToExpiry) && entry.DaysToExpiry >= 0 &&
                entry.DaysToExpiry != row.PricingDays) {
                row.DaysToExpiry = entry.DaysToExpiry;
                row.PricingDays = entry.DaysToExpiry;
            }
        }
    }
    row.Pricing.TimeYears = DaysToYears(row.PricingDays);
    row.Pricing.Yield = 0;
}

void CWatchGridRows::SendPositionQuery(const MasterRecord& master) const
{
    Base::CTagValueMessage message(Base::kTagValueModePlain);
    message.Add(Tag::MessageCode, kCodePositionQuery);
    message.AddString(Tag::Exchange, master.Exchange, kKeyTextChars);
    message.AddString(Tag::SecurityID, master.SecurityID, kKeyTextChars);
    m_host.CallPluginDataSend(message);
}

// ---- placing rows ----------------------------------------------------------------------------

int CWatchGridRows::SourcePositionOf(const CVRKPGridRow* gridRow) const
{
    return gridRow != nullptr ? m_model.FindRowById(gridRow->GetId()) : -1;
}

CVRKPGridRow* CWatchGridRows::PlaceGridRow(WatchRow& row, int position)
{
    auto* detached = static_cast<CVRKPGridRow*>(row.GridRow);
    const auto owned = m_detached.find(detached);
    if (owned == m_detached.end())
        return detached;  // already in the grid
    CVRKPGridRow* placed = position < 0 ? m_model.AddRow() : m_model.InsertRow(position);
    placed->EnsureColumns(kWatchColumnCount);
    for (int column = 0; column < kWatchColumnCount; ++column)
        *placed->GetItem(column) = *detached->GetItem(column);
    placed->SetData(detached->GetData());
    m_tables.MoveGridRow(detached, placed);
    row.GridRow = placed;
    if (auto extras = m_extras.find(detached); extras != m_extras.end()) {
        m_extras[placed] = std::move(extras->second);
        m_extras.erase(detached);
    }
    m_detached.erase(owned);
    m_model.RowChanged(m_model.FindRowById(placed->GetId()));
    return placed;
}

CVRKPGridRow* CWatchGridRows::SelectAndEdit(CVRKPGridRow* gridRow, bool focus, bool beginEdit)
{
    m_view.SelectCell(gridRow, WatchCol::Exchange, focus);
    m_view.AdjustLayout();
    if (beginEdit)
        m_view.BeginKeyEdit(gridRow, WatchCol::Exchange);
    return gridRow;
}

// ---- the entry points --------------------------------------------------------------------------

void CWatchGridRows::AddScriptRow(WatchRow& row, bool select, bool focus)
{
    m_insertingRow = true;
    m_modified = true;
    const std::int64_t now = m_clock();
    if (!m_rollOverSetting && row.Master != nullptr && row.Master->ExpiryTime > 0) {
        if (row.Master->ExpiryTime < now) {
            // An expired contract that may not roll stays out of the grid (and of the next
            // save); offered ten times in a run, its row counts as deleted.
            if (++row.ExpiredCount > 9)
                row.Expired = 1;
            m_tables.RegisterRow(row, false, 0);
            return;
        }
        row.ExpiredCount = 0;
    }

    const bool isNew = row.GridRow == nullptr;
    if (isNew)
        CreateRowItems(row);
    auto* gridRow = static_cast<CVRKPGridRow*>(row.GridRow);
    SetEditRights(*gridRow);
    SetText(*gridRow, WatchCol::Remark, row.Remark);

    if (row.Master != nullptr) {
        IdentityFill(row, false);
    } else {
        if (m_rollOverSetting && !m_rollOverSymbols.empty() &&
            m_rollOverSymbols.count(FieldText(row.Key.Exchange) + FieldText(row.Key.SecurityID)) != 0)
            RollOverRow(row);
        if (row.Master != nullptr) {
            const MasterRecord& m = *row.Master;
            const bool complete = m.Exchange[0] != '\0' && m.SecurityID[0] != '\0' && m.SecurityType[0] != '\0' &&
                                  m.Symbol[0] != '\0' && m.ExpiryDate[0] != '\0';
            // A row rolled over from its file is a resolved row like any other: its whole
            // identity and its pricing inputs, whatever its order quantity.
            if (complete)
                IdentityFill(row, false);
            else
                ClearIdentityCells(*gridRow);
        }
    }
    // Without a master the row stays as typed: an empty key-entry row.

    FinishOrderCells(row);
    WatchRow* stored = m_tables.RegisterRow(row, false, 0);
    if (stored != nullptr && stored->Master != nullptr)
        SubscribeScript(*stored, select);
    WatchRow& placedRow = stored != nullptr ? *stored : row;
    if (isNew) {
        PlaceGridRow(placedRow, -1);
        row.GridRow = placedRow.GridRow;
        if (select)
            m_view.RedrawRow(static_cast<CVRKPGridRow*>(placedRow.GridRow));
    }
    if (select)
        SelectAndEdit(static_cast<CVRKPGridRow*>(placedRow.GridRow), focus, true);
}

bool CWatchGridRows::FillInsertedRow(WatchRow& row, bool firstFill)
{
    const bool isNew = row.GridRow == nullptr;
    if (isNew)
        CreateRowItems(row);
    auto* gridRow = static_cast<CVRKPGridRow*>(row.GridRow);
    SetEditRights(*gridRow);
    SetText(*gridRow, WatchCol::Remark, row.Remark);
    if (row.Master != nullptr)
        IdentityFill(row, firstFill);
    else
        ClearIdentityCells(*gridRow);
    FinishOrderCells(row);
    return isNew;
}

void CWatchGridRows::InsertScriptRowAfter(WatchRow& row, bool select, bool focus)
{
    m_modified = true;
    const bool isNew = FillInsertedRow(row, true);
    if (!isNew)
        return;
    auto* gridRow = static_cast<CVRKPGridRow*>(row.GridRow);
    CVRKPGridRow* current = m_view.CurrentRow();
    if (current == nullptr) {
        ForgetGridRow(gridRow);
        row.GridRow = nullptr;
        return;
    }
    // The row takes the first live number after the current row's, as it lands right
    // after it on the screen.
    const WatchRow* currentRow = m_tables.FindRowByGridRow(current);
    const int position = currentRow != nullptr ? currentRow->RowIndex : m_tables.NextRowNumber() - 1;
    WatchRow* stored = m_tables.RegisterRow(row, true, position);
    WatchRow& placedRow = stored != nullptr ? *stored : row;
    CVRKPGridRow* placed = PlaceGridRow(placedRow, SourcePositionOf(current) + 1);
    row.GridRow = placed;
    if (placedRow.Master != nullptr)
        SubscribeScript(placedRow, select);
    m_view.AdjustLayout();
    if (select)
        SelectAndEdit(placed, focus, true);
}

void CWatchGridRows::InsertScriptRowBefore(WatchRow& row, bool beginEdit, bool select, bool focus)
{
    m_modified = true;
    if (m_view.IsSortedOrGrouped()) {
        m_view.ShowRefusal(kRemoveSortingText);
        row.Release();
        return;
    }
    CVRKPGridRow* current = m_view.CurrentRow();
    const bool isNew = FillInsertedRow(row, false);
    auto* gridRow = static_cast<CVRKPGridRow*>(row.GridRow);

    CVRKPGridRow* placed = nullptr;
    if (isNew && current != nullptr) {
        const WatchRow* currentRow = m_tables.FindRowByGridRow(current);
        const int position = currentRow != nullptr ? currentRow->RowIndex - 1 : m_tables.NextRowNumber() - 1;
        WatchRow* stored = m_tables.RegisterRow(row, true, position);
        WatchRow& placedRow = stored != nullptr ? *stored : row;
        m_view.SelectCell(nullptr, -1, false);  // the selection anchors go
        placed = PlaceGridRow(placedRow, SourcePositionOf(current));
        row.GridRow = placed;
        if (placedRow.Master != nullptr)
            SubscribeScript(placedRow, select);
        if (select)
            m_view.AdjustLayout();
    } else if (isNew) {
        ForgetGridRow(gridRow);
        row.GridRow = nullptr;
    }

    CVRKPGridRow* target = select && placed != nullptr ? placed : current;
    if (target != nullptr) {
        m_view.SelectCell(target, WatchCol::Exchange, focus);
        if (placed != nullptr)
            m_view.RedrawRow(placed);
        if (beginEdit)
            m_view.BeginKeyEdit(target, WatchCol::Exchange);
    }
    m_view.AdjustLayout();
    row.Release();
}

void CWatchGridRows::InsertBlankRow()
{
    m_modified = true;
    if (m_view.IsSortedOrGrouped()) {
        m_view.ShowRefusal(kRemoveSortingText);
        return;
    }
    CVRKPGridRow* current = m_view.CurrentRow();
    const int remembered = SourcePositionOf(current);
    WatchRow blank;
    CreateRowItems(blank);
    auto* gridRow = static_cast<CVRKPGridRow*>(blank.GridRow);
    SetEditRights(*gridRow);
    ClearIdentityCells(*gridRow);
    SetText(*gridRow, WatchCol::RollOver, {});
    SetText(*gridRow, WatchCol::Remark, {});
    SetText(*gridRow, WatchCol::Separator, kSeparatorText);

    if (current != nullptr) {
        const WatchRow* currentRow = m_tables.FindRowByGridRow(current);
        const int position = currentRow != nullptr ? currentRow->RowIndex - 1 : m_tables.NextRowNumber() - 1;
        WatchRow* stored = m_tables.RegisterRow(blank, true, position);
        PlaceGridRow(stored != nullptr ? *stored : blank, remembered);
    } else {
        ForgetGridRow(gridRow);
    }
    // The selection stays on the row that was current, now one lower.
    const int last = m_model.rowCount() - 1;
    const int next = (remembered < last ? remembered : last) + 1;
    m_excelFullRefresh = true;
    if (m_sheet != nullptr && m_sheet->IsSheetStarted())
        RewriteExcel();
    m_view.AdjustLayout();
    if (CVRKPGridRow* selected = m_model.GetRow(next))
        m_view.SelectCell(selected, WatchCol::Exchange, false);
}

void CWatchGridRows::AddBlankRow()
{
    m_modified = true;
    if (m_view.IsSortedOrGrouped()) {
        m_view.ShowRefusal(kRemoveSortingText);
        return;
    }
    const int remembered = SourcePositionOf(m_view.CurrentRow());
    WatchRow blank;
    CreateRowItems(blank);
    auto* gridRow = static_cast<CVRKPGridRow*>(blank.GridRow);
    SetEditRights(*gridRow);
    ClearIdentityCells(*gridRow);
    SetText(*gridRow, WatchCol::RollOver, {});
    SetText(*gridRow, WatchCol::Separator, kSeparatorText);
    WatchRow* stored = m_tables.RegisterRow(blank, false, 0);
    PlaceGridRow(stored != nullptr ? *stored : blank, -1);
    if (CVRKPGridRow* selected = m_model.GetRow(remembered + 1))
        m_view.SelectCell(selected, WatchCol::Exchange, true);
    m_view.AdjustLayout();
}

// ---- roll-over, clearing, subscription --------------------------------------------------------

void CWatchGridRows::RollOverRow(WatchRow& row)
{
    if (!m_rollOverSetting)
        return;
    if (!(row.RollOver == 'M' && m_monthlyRollOver) && !(row.RollOver == 'W' && m_weeklyRollOver))
        return;
    const std::int64_t now = m_clock();
    const std::string exchange = FieldText(row.Key.Exchange);
    const std::string type = FieldText(row.SecurityType);
    const std::string symbol = FieldText(row.Symbol);
    const std::string optionType = FieldText(row.OptionType);
    const std::string strike = FieldText(row.StrikePrice);
    const bool option = optionType == "CE" || optionType == "PE";
    const std::vector<std::string> candidates =
        row.RollOver == 'M' ? MonthlyRollOverCandidates(now) : WeeklyRollOverCandidates(now);
    for (const std::string& expiry : candidates) {
        const MasterRecord* found = option
                                        ? FindContractByStrike(exchange, type, symbol, expiry, optionType, strike)
                                        : FindContractByExpiry(exchange, type, symbol, expiry);
        // Today's weekly contract may already have expired: the roll goes on past it.
        if (found == nullptr || (found->ExpiryTime > 0 && found->ExpiryTime < now))
            continue;
        row.SetMaster(found);
        const char letter = found->WeeklyExpiry != 0 ? 'W' : (found->MonthlyExpiry != 0 ? 'M' : row.RollOver);
        row.RollOver = letter;
        if (auto* gridRow = static_cast<CVRKPGridRow*>(row.GridRow))
            SetText(*gridRow, WatchCol::RollOver, std::string(1, letter));
        return;
    }
}

void CWatchGridRows::ClearQuoteCells(CVRKPGridRow* gridRow)
{
    if (gridRow == nullptr)
        return;
    if (WatchRow* row = m_tables.FindRowByGridRow(gridRow))
        m_tables.UnindexRowByKey(*row);
    for (int column = WatchCol::BuyQty; column <= WatchCol::LTQty; ++column) {
        Empty(*gridRow, column);
        gridRow->GetItem(column)->backColor = QColor();
    }
    for (int column : {WatchCol::Open, WatchCol::High, WatchCol::Low, WatchCol::Close, WatchCol::TradeVolume,
                       WatchCol::LotSize, WatchCol::Percentage, WatchCol::Difference, WatchCol::ChangeInOI,
                       WatchCol::Indicator, WatchCol::ATP, WatchCol::PrevOI, WatchCol::NetQty})
        Empty(*gridRow, column);
    m_view.RedrawRow(gridRow);
}

bool CWatchGridRows::SubscribesByOwnKey() const
{
    return m_view.GridWatchName() == u"TBT" && m_hub != nullptr && m_hub->UserKind() == 14;
}

void CWatchGridRows::SubscribeScript(WatchRow& row, bool redraw)
{
    if (row.Master == nullptr)
        return;
    const MasterRecord& master = *row.Master;
    const bool ownKey = SubscribesByOwnKey();
    const ScriptKey key = ownKey ? ScriptKey(master.Exchange, master.SecurityID) : Naming::QuoteKeyOf(master);
    if (m_tables.IsIndexed(row))
        m_tables.UnindexRowByKey(row);
    row.Key = key;
    KorvuBroadCastRecord snapshot{};
    if (m_host.GetDepth(key, snapshot))
        std::memcpy(static_cast<KorvuBroadCastRecord*>(&row.LastRecord), &snapshot, sizeof snapshot);
    else
        row.LastRecord = BroadCastRecord();
    row.LastRecord.SetKey(key);
    if (m_onWatchRecord != nullptr)
        m_host.SendWatchBroadCastRequest(m_onWatchRecord, key);
    m_tables.IndexRowByKey(row);
    if (m_quotes != nullptr)
        m_quotes->FirstFill(row, redraw);
    if (redraw && row.GridRow != nullptr)
        m_view.RedrawRow(static_cast<CVRKPGridRow*>(row.GridRow));
}

// ---- key entry ---------------------------------------------------------------------------------

void CWatchGridRows::SetCellReadOnly(CVRKPGridRow& gridRow, int column, bool readOnly)
{
    if (column < 0 || column >= kWatchColumnCount)
        return;
    m_extras[&gridRow].ReadOnly.set(static_cast<std::size_t>(column), readOnly);
    if (readOnly)
        if (UI::CVRKPGridItem* item = gridRow.GetItem(column))
            item->editable = false;
}

void CWatchGridRows::PreparePricing(WatchRow& row)
{
    if (row.Master == nullptr)
        return;
    row.UnderlyingMaster = m_naming != nullptr ? m_naming->ResolveUnderlying(row.Master) : nullptr;
    FillPricingInputs(row);
}

void CWatchGridRows::SetRowText(const CVRKPGridRow& gridRow, const MasterRecord& master)
{
    m_extras[&gridRow].RowText = FieldText(master.StrikePattern);
}

void CWatchGridRows::SwapRows(CVRKPGridRow& a, CVRKPGridRow& b)
{
    WatchRow* first = m_tables.FindRowByGridRow(&a);
    WatchRow* second = m_tables.FindRowByGridRow(&b);
    const bool firstIndexed = first != nullptr && m_tables.IsIndexed(*first);
    const bool secondIndexed = second != nullptr && m_tables.IsIndexed(*second);
    if (firstIndexed)
        m_tables.UnindexRowByKey(*first);
    if (secondIndexed)
        m_tables.UnindexRowByKey(*second);
    // The records change slots and the cells change grid rows, so each grid row still maps
    // to its slot while the scripts trade places in both orders.
    if (first != nullptr && second != nullptr) {
        std::swap(*first, *second);
        std::swap(first->RowIndex, second->RowIndex);
        std::swap(first->GridRow, second->GridRow);
    }
    const int columns = std::max(a.GetItemCount(), b.GetItemCount());
    a.EnsureColumns(columns);
    b.EnsureColumns(columns);
    for (int column = 0; column < columns; ++column)
        std::swap(*a.GetItem(column), *b.GetItem(column));
    void* data = a.GetData();
    a.SetData(b.GetData());
    b.SetData(data);
    std::swap(m_extras[&a], m_extras[&b]);
    if (secondIndexed)
        m_tables.IndexRowByKey(*first);
    if (firstIndexed)
        m_tables.IndexRowByKey(*second);
    m_model.RowChanged(m_model.FindRowById(a.GetId()));
    m_model.RowChanged(m_model.FindRowById(b.GetId()));
}

// ---- master lookups ----------------------------------------------------------------------------

const MasterRecord* CWatchGridRows::Lookup(int kind, const std::string& exchange, const std::string& type,
                                           const std::string& symbol, const std::string& expiry,
                                           const std::string& optionType, const std::string& strike,
                                           std::int32_t* result) const
{
    MasterRequest request;
    request.Kind = kind;
    MasterRequest::SetText(request.Exchange, Util::Utf8ToUtf16(exchange));
    MasterRequest::SetText(request.InstrumentType, Util::Utf8ToUtf16(type));
    MasterRequest::SetText(request.Symbol, Util::Utf8ToUtf16(symbol));
    MasterRequest::SetText(request.Expiry, Util::Utf8ToUtf16(expiry));
    MasterRequest::SetText(request.OptionType, Util::Utf8ToUtf16(optionType));
    MasterRequest::SetText(request.Strike, Util::Utf8ToUtf16(strike));
    const std::int32_t answer = m_host.CallGetMasterRequest(request, nullptr, IWatchGridHub::kMasterLimit);
    if (result != nullptr)
        *result = answer;
    const MasterRecord* found = reinterpret_cast<const MasterRecord*>(request.Result);
    request.Release();
    return found;
}

bool CWatchGridRows::HasInstrument(const std::string& exchange, const std::string& type) const
{
    std::int32_t result = 1;
    Lookup(kKindInstrument, exchange, type, {}, {}, {}, {}, &result);
    return result == 0;
}

const MasterRecord* CWatchGridRows::FindContractBySymbol(const std::string& exchange, const std::string& type,
                                                         const std::string& symbol) const
{
    return Lookup(kKindSymbol, exchange, type, symbol, {}, {}, {}, nullptr);
}

const MasterRecord* CWatchGridRows::FindContractByExpiry(const std::string& exchange, const std::string& type,
                                                         const std::string& symbol, const std::string& expiry) const
{
    return Lookup(kKindExpiry, exchange, type, symbol, expiry, {}, {}, nullptr);
}

bool CWatchGridRows::HasOptionType(const std::string& exchange, const std::string& type, const std::string& symbol,
                                   const std::string& expiry, const std::string& optionType) const
{
    std::int32_t result = 1;
    Lookup(kKindOptionType, exchange, type, symbol, expiry, optionType, {}, &result);
    return result == 0;
}

const MasterRecord* CWatchGridRows::FindContractByStrike(const std::string& exchange, const std::string& type,
                                                         const std::string& symbol, const std::string& expiry,
                                                         const std::string& optionType,
                                                         const std::string& strike) const
{
    return Lookup(kKindStrike, exchange, type, symbol, expiry, optionType, strike, nullptr);
}

}  // namespace VRK::Quotix
