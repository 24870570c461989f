#include "quotix/grid/watch_grid_commands.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QScrollBar>

#include <algorithm>
#include <cstring>
#include <ctime>

#include "base/tags.h"
#include "base/text_util.h"
#include "base/wire/tag_value.h"
#include "quotix/grid/instrument_naming.h"
#include "quotix/grid/watch_grid.h"
#include "quotix/grid/watch_grid_functions.h"
#include "quotix/grid/watch_row_tables.h"
#include "quotix/grid/watch_grid_hub.h"
#include "ui/host_api_table.h"
#include "ui/grid/grid_sort_proxy.h"
#include "ui/message_box.h"
#include "ui/settings/log_font.h"

namespace VRK::Quotix {

using UI::CVRKPGridRow;

namespace {

constexpr int kKindByKey = 0;
constexpr const char16_t* kTbtWatch = u"TBT";
constexpr int kTbtUserKind = 14;
constexpr std::size_t kWatchNameField = 261;  // a watch name, its terminator and zero fill

// Stays process-wide: the host calls the two property callbacks back as bare C functions,
// whose context is a window id, not an object that could lead to the directory.
IWatchGridDirectory* g_propertyDirectory = nullptr;

std::string FieldText(const char* field, std::size_t size)
{
    return std::string(field, strnlen(field, size));
}

template <std::size_t N>
std::string FieldText(const char (&field)[N])
{
    return FieldText(field, N);
}

const UI::CHostApiTable& HostOf(const CWatchGrid& grid)
{
    return grid.Services().Host != nullptr ? *grid.Services().Host : UI::g_HostApiTable;
}

std::string CellText(const CVRKPGridRow& row, int column)
{
    const UI::CVRKPGridItem* item = row.GetItem(column);
    return item != nullptr ? item->Text().toStdString() : std::string();
}

// The master of a key, asked of the host and kept as the hub's copy.
const MasterRecord* ResolveKey(CWatchGrid& grid, const ScriptKey& key)
{
    IWatchGridHub* hub = grid.Services().Hub;
    if (hub == nullptr || key.IsEmpty())
        return nullptr;
    MasterRequest request;
    request.Kind = kKindByKey;
    MasterRequest::SetText(request.Exchange, Util::Utf8ToUtf16(FieldText(key.Exchange)));
    MasterRequest::SetText(request.SecurityId, Util::Utf8ToUtf16(FieldText(key.SecurityID)));
    hub->RequestMaster(request, nullptr);
    if (request.Result == nullptr)
        return nullptr;
    MasterRecord copy;
    return HostOf(grid).CopyMasterRecord(request.Result, &copy, sizeof copy)
               ? hub->StoreMaster(copy)
               : reinterpret_cast<const MasterRecord*>(request.Result);
}

// The grid rows in view order.
std::vector<CVRKPGridRow*> RowsInViewOrder(CWatchGrid& grid)
{
    std::vector<CVRKPGridRow*> rows;
    const int count = grid.GetSortProxy()->rowCount();
    for (int view = 0; view < count; ++view) {
        const QModelIndex source = grid.GetSortProxy()->mapToSource(grid.GetSortProxy()->index(view, 0));
        if (CVRKPGridRow* row = grid.GetRow(source.row()))
            rows.push_back(row);
    }
    return rows;
}

void Send(const CWatchGrid& grid, Base::CTagValueMessage& message) { HostOf(grid).CallPluginDataSend(message); }

bool Reply(const CWatchGrid& grid, KorvuHandleId callback, Base::CTagValueMessage& message)
{
    const auto call = HostOf(grid).Functions().KorvuCallReply;
    if (call == nullptr || callback == 0)
        return false;
    message.Finish();
    KorvuMessage plain{const_cast<std::uint8_t*>(message.GetData()), message.GetSize(), 0};
    return call(callback, &plain) != 0;
}

void AddKey(Base::CTagValueMessage& message, const ScriptKey& key)
{
    message.AddString(Tag::Exchange, FieldText(key.Exchange));
    message.AddString(Tag::SecurityID, FieldText(key.SecurityID));
}

void SetCellColor(CVRKPGridRow& row, int column, std::int32_t color)
{
    if (UI::CVRKPGridItem* item = row.GetItem(column))
        item->textColor = ColorFromRef(color);
}

void ApplySelectionMode(CWatchGrid& grid)
{
    grid.setSelectionBehavior(grid.Settings().WholeRowSelect != 0 ? QAbstractItemView::SelectRows
                                                                   : QAbstractItemView::SelectItems);
}

}  // namespace

// ---- the property page ------------------------------------------------------------------------

void FillPropertyList(CWatchGrid& grid, IWatchPropertyList& list, const GlobalWatchOptions& options)
{
    WatchPageSource source;
    KorvuLogFont defaultFont{};
    UI::LOGFONTW host;
    UI::CHostApiTable::GetDefaultFont(host);
    static_assert(sizeof host == sizeof defaultFont);
    std::memcpy(&defaultFont, static_cast<const void*>(&host), sizeof defaultFont);
    source.DefaultFont = defaultFont;
    source.GridFont = grid.GetGridFont();
    // The colours the grid shows now (its theme), not what the settings last said.
    const UI::GridColors& theme = grid.GetColorTheme();
    source.PresentBackColor = static_cast<std::int32_t>(theme.background);
    source.PresentTextColor = static_cast<std::int32_t>(theme.text);
    FillWatchPropertyPage(list, grid.Settings(), options, source);
}

void ApplyProperty(CWatchGrid& grid, int id, const WatchPropValue& value, IWatchGridDirectory& directory)
{
    WatchSettings& settings = grid.Settings();
    const WatchPropertyEffects effects = DecideWatchProperty(id, value, settings, directory.Options());
    if (!effects.Known)
        return;
    grid.SetReferenceTextColor(effects.ReferenceTextColor);
    grid.Rows().MarkModified();
    if (effects.Refused) {
        HostOf(grid).ShowMessageBoxXML(nullptr, kFrozenColumnsCaption, kFrozenColumnsRefusal, UI::MB_KIND_OK,
                                        UI::MB_ICON_KIND_NONE, 0);
        return;
    }
    if (effects.SetFont)
        grid.SetGridFont(value.Font);
    if (effects.CallPutColors)
        ApplyCallPutColors(grid);
    if (effects.OptionColors)
        grid.ApplyOptionColors();
    if (effects.SelectionColor != 0)
        SetSelectionColor(grid, effects.SelectionColor == 1, true);
    if (effects.SelectionMode)
        ApplySelectionMode(grid);
    if (effects.GridLines) {
        grid.setShowGrid(settings.ShowGridLines != 0);
        grid.AdjustLayout();
    }
    if (effects.FrozenColumns)
        grid.SetFrozenColumns(*effects.FrozenColumns);
    if (effects.GreekIndex >= 0)
        grid.RebuildGreeksFormats();
    if (effects.Spread)
        SwitchSpread(grid, *effects.Spread);
    if (effects.SecurityIdEditable)
        directory.ApplySecurityIdEditable();
    grid.Rows().SetRollOverSetting(settings.RollOver);
}

void SetPropertyCallbackDirectory(IWatchGridDirectory* directory) { g_propertyDirectory = directory; }
IWatchGridDirectory* PropertyCallbackDirectory() { return g_propertyDirectory; }

void FillPropertySheetCallback(void* propertyList, void* context)
{
    if (g_propertyDirectory == nullptr || propertyList == nullptr)
        return;
    CWatchGrid* grid = g_propertyDirectory->GridOfPropertyContext(context);
    if (grid == nullptr)
        return;
    CHostPropertyList list(HostOf(*grid), propertyList);
    FillPropertyList(*grid, list, g_propertyDirectory->Options());
}

void PropertyChangedCallback(void* property, void* context)
{
    if (g_propertyDirectory == nullptr || property == nullptr)
        return;
    CWatchGrid* grid = g_propertyDirectory->GridOfPropertyContext(context);
    if (grid == nullptr)
        return;
    int id = -1;
    WatchPropValue value;
    if (ReadHostProperty(HostOf(*grid), property, id, value))
        ApplyProperty(*grid, id, value, *g_propertyDirectory);
}

void OnProperty(CWatchGrid& grid, IWatchGridDirectory& directory)
{
    const UI::CHostApiTable& host = HostOf(grid);
    Base::CTagValueMessage sheet(Base::kTagValueModePlain);
    sheet.Add(Tag::MessageCode, kCodePropertySheet);
    sheet.Add(Tag::ReplyCallback,
              static_cast<std::uint64_t>(host.RegisterCallback(reinterpret_cast<const void*>(&FillPropertySheetCallback))));
    sheet.Add(Tag::PluginChangeCallback,
              static_cast<std::uint64_t>(host.RegisterCallback(reinterpret_cast<const void*>(&PropertyChangedCallback))));
    sheet.Add(Tag::PluginWindow, static_cast<std::int64_t>(directory.PropertyContext(grid)));
    host.CallPluginDataSend(sheet);
    Base::CTagValueMessage show(Base::kTagValueModePlain);
    show.Add(Tag::MessageCode, kCodeShowProperties);
    show.AddString(Tag::PluginName, kPropertyOwner);
    host.CallPluginDataSend(show);
}

// ---- applying settings ------------------------------------------------------------------------

void SetSelectionColor(CWatchGrid& grid, bool background, bool redraw)
{
    const std::uint32_t gridText = static_cast<std::uint32_t>(grid.palette().color(QPalette::Text).rgb() & 0xFFFFFF);
    const UI::GridColors theme = SelectionColorTheme(grid.GetColorTheme(), grid.Settings(), background, gridText);
    grid.SetColorTheme(theme, redraw ? 1 : 0, 0);
}

void ApplySelectionColors(CWatchGrid& grid)
{
    const std::uint32_t gridText = static_cast<std::uint32_t>(grid.palette().color(QPalette::Text).rgb() & 0xFFFFFF);
    if (const auto theme = WatchThemeColors(grid.GetColorTheme(), grid.Settings(), gridText))
        grid.SetColorTheme(*theme, 1, 0);
}

void ApplyCallPutColors(CWatchGrid& grid)
{
    // Every call and put row's strike and option cells, a script shown once as much as a
    // duplicated one; only a duplicated script's colour left at "Default" shows the
    // duplicate colour instead. -1 is the grid's normal text. The row tables take the new
    // colours first, for the rows painted later.
    grid.ApplyOptionColors();
    const WatchSettings& settings = grid.Settings();
    for (const auto& [key, rows] : grid.Rows().Tables().RowsByKey()) {
        for (const auto& [number, row] : rows) {
            auto* gridRow = static_cast<UI::CVRKPGridRow*>(row->GridRow);
            if (gridRow == nullptr)
                continue;
            const char* optionType = row->Master != nullptr ? row->Master->OptionType : row->OptionType;
            const bool call = FixedTextEqual16(optionType, "CE");
            if (!call && !FixedTextEqual16(optionType, "PE"))
                continue;
            std::int32_t color = call ? settings.CallColor : settings.PutColor;
            if (settings.DuplicateHighlight && rows.size() >= 2 && color == grid.ReferenceTextColor())
                color = settings.DuplicateColor;
            for (const int column : {static_cast<int>(WatchCol::StrikePrice), static_cast<int>(WatchCol::Option)})
                if (UI::CVRKPGridItem* item = gridRow->GetItem(column))
                    item->textColor = ColorFromRef(color);
        }
    }
    grid.AdjustLayout();
    grid.viewport()->update();
}

std::string SetGreekDecimals(CWatchGrid& grid, const std::u16string& caption, const std::u16string& text)
{
    const int index = GreekIndexOfCaption(caption);
    if (index < 0)
        return {};
    if (const std::optional<int> decimals = ParseGreekDecimals(text)) {
        GreekDecimals(grid.Settings(), index) = *decimals;
        grid.RebuildGreeksFormats();
    }
    return grid.Formats()[static_cast<std::size_t>(index)];
}

void SetKeyCellEditing(CWatchGrid& grid, CVRKPGridRow& row, const GlobalWatchOptions& options)
{
    for (int column : {WatchCol::Exchange, WatchCol::SecurityType, WatchCol::Symbol, WatchCol::ExpiryDate,
                       WatchCol::StrikePrice, WatchCol::Option, WatchCol::OrderQty, WatchCol::RollOver})
        if (UI::CVRKPGridItem* item = row.GetItem(column))
            item->editable = false;
    if (UI::CVRKPGridItem* item = row.GetItem(WatchCol::SecurityID))
        item->editable = options.SecurityIdEditable;
    (void)grid;
}

void SetKeyCellEditingAll(CWatchGrid& grid, const GlobalWatchOptions& options)
{
    for (int position = 0; position < grid.GetRowCount(); ++position)
        if (CVRKPGridRow* row = grid.GetRow(position))
            SetKeyCellEditing(grid, *row, options);
}

void SwitchSpread(CWatchGrid& grid, bool on)
{
    CWatchRowTables& tables = grid.Rows().Tables();
    if (!on) {
        for (auto& [gridRow, row] : tables.RowsByGridRow()) {
            if (row == nullptr ||
                (row->CashMaster == nullptr && row->OwnFutureMaster == nullptr && row->SpreadLegMaster == nullptr))
                continue;
            auto* cells = const_cast<CVRKPGridRow*>(gridRow);
            for (int column = WatchCol::C2FSpread; column <= WatchCol::F2FYLD; ++column)
                if (UI::CVRKPGridItem* item = cells->GetItem(column)) {
                    item->SetText(QString());
                    item->backColor = QColor();
                }
            row->CashMaster = nullptr;
            row->OwnFutureMaster = nullptr;
            row->SpreadLegMaster = nullptr;
            grid.RowChanged(cells);
        }
        return;
    }
    const UI::CHostApiTable& host = HostOf(grid);
    const KorvuWatchCallback callback = grid.Services().OnWatchRecord;
    CInstrumentNaming& naming = grid.Naming();
    const std::int64_t now = grid.Services().Clock ? grid.Services().Clock() : std::time(nullptr);
    // A leg the host has no touchline of yet is subscribed.
    auto subscribe = [&host, callback](const MasterRecord* leg) {
        if (leg == nullptr || callback == nullptr)
            return;
        const ScriptKey key = Naming::QuoteKeyOf(*leg);
        KorvuBroadCastRecord snapshot{};
        if (!host.GetWatch(key, snapshot))
            host.SendWatchBroadCastRequest(callback, key);
    };
    for (auto& [gridRow, row] : tables.RowsByGridRow()) {
        if (row == nullptr || row->Master == nullptr)
            continue;
        const MasterRecord& master = *row->Master;
        const std::string exchange = FieldText(master.Exchange);
        const std::string type = FieldText(master.SecurityType);
        if ((exchange == "NSEFO" || exchange == "BSEFO") && type.find("FUT") != std::string::npos) {
            row->OwnFutureMaster = row->Master;
            row->CashMaster = naming.FindCashUnderlying(row->Master);
            subscribe(row->CashMaster);
            const std::vector<std::string> expiries =
                naming.ListExpiries(exchange, type, FieldText(master.Symbol));
            if (expiries.size() > 1 && expiries[1] == FieldText(master.ExpiryDate)) {
                if (const MasterRecord* near = naming.FindFutureOfExpiry(row->Master, expiries[0])) {
                    row->SpreadLegMaster = near;
                    subscribe(near);
                    row->DaysBetweenExpiries = static_cast<double>((master.ExpiryTime - near->ExpiryTime) / 86400);
                }
            }
            // Whole days to expiry, as the refresh counts them.
            const std::int64_t toExpiry = master.ExpiryTime - now;
            if (toExpiry > 0)
                row->DaysToNearExpiry = static_cast<double>(toExpiry / 86400);
        } else if (type.find("SPREAD") != std::string::npos) {
            const std::string id = FieldText(master.SecurityID);
            const std::size_t bar = id.find('|');
            if (bar == std::string::npos)
                continue;
            const std::string second = id.substr(bar + 1, id.find('|', bar + 1) - bar - 1);
            const MasterRecord* first = naming.FindContractById(exchange, id.substr(0, bar));
            const MasterRecord* other = naming.FindContractById(exchange, second);
            if (first != nullptr && other != nullptr) {
                row->SpreadLegMaster = first;
                subscribe(first);
                row->DaysBetweenExpiries = static_cast<double>((other->ExpiryTime - first->ExpiryTime) / 86400);
            }
        }
    }
}

void LoadWatchSettings(CWatchGrid& grid, const GlobalWatchOptions& options)
{
    IWatchGridOwner* owner = grid.Bar();
    IWatchGridFile* profile = owner != nullptr ? owner->Profile() : nullptr;
    WatchSettings& settings = grid.Settings();
    if (const WatchSettings* read = profile != nullptr ? profile->StoredSettings() : nullptr) {
        const WatchSettings& stored = *read;
        const bool hasFont = stored.GridFont.lfFaceName[0] != 0 || stored.GridFont.lfHeight != 0;
        settings = stored;
        settings.HasFont = false;
        if (hasFont)
            grid.SetGridFont(stored.GridFont);
        grid.SetFrozenColumns(stored.FrozenColumns);
        ApplySelectionMode(grid);
        grid.setShowGrid(settings.ShowGridLines != 0);
        SetKeyCellEditingAll(grid, options);
    }
    // The formats follow the decimals a file or the defaults give.
    for (int index = 0; index < 9; ++index) {
        const std::string digits = std::to_string(std::clamp(GreekDecimals(settings, index), 0, 10));
        const std::u16string caption = FindWatchProperty(kPropIv + index)->Caption;
        SetGreekDecimals(grid, caption, std::u16string(digits.begin(), digits.end()));
    }
    grid.Rows().SetRollOverSetting(settings.RollOver);
}

bool WriteSettingsRecord(CWatchGrid& grid)
{
    IWatchGridOwner* owner = grid.Bar();
    IWatchGridFile* profile = owner != nullptr ? owner->Profile() : nullptr;
    if (profile == nullptr)
        return false;
    WatchSettings settings = grid.Settings();
    settings.GridFont = grid.GetGridFont();
    return profile->WriteSettingsRecord(settings);
}

void CopyWatchSettings(CWatchGrid& target, const CWatchGrid& source)
{
    WatchSettings& to = target.Settings();
    const WatchSettings& from = const_cast<CWatchGrid&>(source).Settings();
    target.Rows().MarkModified();
    target.SetGridFont(source.GetGridFont());
    const KorvuLogFont font = to.GridFont;
    const bool hasFont = to.HasFont;
    const std::int32_t frozen = from.FrozenColumns;
    to = from;
    to.GridFont = font;
    to.HasFont = hasFont;
    // Calls and puts take their colours, duplicates theirs.
    for (const auto& [gridRow, row] : target.Rows().Tables().RowsByGridRow()) {
        if (row == nullptr)
            continue;
        const std::string option = FieldText(row->OptionType);
        auto* cells = const_cast<CVRKPGridRow*>(gridRow);
        if (option == "CE" || option == "PE") {
            const std::int32_t color = option == "CE" ? to.CallColor : to.PutColor;
            SetCellColor(*cells, WatchCol::Option, color);
            SetCellColor(*cells, WatchCol::StrikePrice, color);
        }
    }
    target.ApplyOptionColors();
    ApplySelectionMode(target);
    target.setShowGrid(to.ShowGridLines != 0);
    target.SetFrozenColumns(frozen);
    target.RebuildGreeksFormats();
    target.Rows().SetRollOverSetting(to.RollOver);
    target.AdjustLayout();
    SetSelectionColor(target, true, true);
    SetSelectionColor(target, false, true);

    // The column layout: the source's visible columns with their widths, alignments and
    // locks, in the source's order.
    for (int column = 0; column < target.GetColumnCount(); ++column)
        if (target.IsColumnVisible(column))
            target.SetColumnVisible(column, false);
    for (int column = 0; column < std::min(target.GetColumnCount(), source.GetColumnCount()); ++column) {
        if (!source.IsColumnVisible(column))
            continue;
        target.SetColumnVisible(column, true);
        target.SetColumnWidth(column, source.GetColumnWidth(column));
        target.SetColumnAlign(column, source.GetColumnAlign(column));
        target.SetColumnLocked(column, source.IsColumnLocked(column));
        target.RemoveSortColumn(column);
    }
    std::vector<int> order = source.GetColumnOrderArray();
    if (!order.empty() && static_cast<int>(order.size()) == target.GetColumnCount())
        target.SetColumnOrderArray(order);
    target.AdjustLayout();
    target.viewport()->update();
}

void OnCopySettings(CWatchGrid& grid, int id, IWatchGridDirectory& directory)
{
    if (const auto target = grid.CopySettingsTargets().find(id); target != grid.CopySettingsTargets().end()) {
        if (CWatchGrid* source = directory.FindOpenWatch(target->second); source != nullptr && source != &grid)
            CopyWatchSettings(grid, *source);
        return;
    }
    const auto& saved = directory.SavedWatchTargets();
    const auto chosen = saved.find(id);
    if (chosen == saved.end())
        return;
    const std::string name = Util::Utf16ToUtf8(chosen->second);
    for (const std::string& path : directory.RecentWatchFiles()) {
        // Saved paths use '/'; a list kept from older installations may still hold '\\'.
        const std::size_t slash = path.find_last_of("/\\");
        const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
        const std::size_t dot = path.rfind(".qrf");
        if (dot == std::string::npos || dot < start)
            continue;
        if (path.substr(start, dot - start) == name) {
            // The entry names one file: an open watch of that name is brought forward.
            directory.OpenWatch(name, slash == std::string::npos ? std::string() : path.substr(0, slash), true);
            return;
        }
    }
}

void RemoveAllScripts(CWatchGrid& grid)
{
    CWatchGridRows& rows = grid.Rows();
    if (rows.Tables().RowTable().empty() && grid.GetRowCount() == 0)
        return;
    grid.ReleaseWatchSubscriptions();
    // Every map keyed by grid rows goes with the rows.
    for (int position = 0; position < grid.GetRowCount(); ++position)
        rows.ForgetGridRow(grid.GetRow(position));
    grid.ClearRowMarks();
    for (auto& [number, row] : rows.Tables().RowTable())
        row.Release();
    rows.Tables().Clear();
    grid.RemoveAll();
}

void RebuildRows(CWatchGrid& grid)
{
    CWatchGridRows& rows = grid.Rows();
    if (rows.Tables().NextRowNumber() == 0)
        return;
    std::map<int, WatchRow> taken = std::move(rows.Tables().RowTable());
    for (int position = 0; position < grid.GetRowCount(); ++position)
        rows.ForgetGridRow(grid.GetRow(position));
    grid.ClearRowMarks();
    rows.Tables().Clear();
    grid.RemoveAll();
    for (auto& [number, row] : taken) {
        if (row.Expired != 0)
            continue;
        row.GridRow = nullptr;
        rows.AddScriptRow(row, false, true);
    }
    for (auto& [number, row] : taken)
        row.Release();
}

// ---- rows other parts insert ---------------------------------------------------------------------

void InsertScriptRow(CWatchGrid& grid, WatchRow& row, int& position, bool afterOnly)
{
    CWatchGridRows& rows = grid.Rows();
    if (const MasterRecord* master = ResolveKey(grid, row.Key))
        row.SetMaster(master);
    rows.CreateRowItems(row);
    rows.FillInsertedRow(row, true);
    WatchRow* stored = rows.Tables().RegisterRow(row, false, 0);
    WatchRow& placed = stored != nullptr ? *stored : row;
    grid.clearSelection();
    const GlobalWatchOptions* options = grid.Services().Options;
    const bool before = position == -1 ||
                        (options != nullptr && options->InsertBefore && !afterOnly && grid.PasteCount() == 1);
    int at = before ? std::max(position, 0) : position + 1;
    at = std::clamp(at, 0, grid.GetRowCount());
    CVRKPGridRow* gridRow = rows.PlaceRowAt(placed, at);
    row.GridRow = gridRow;
    position = grid.GetGridModel()->FindRowById(gridRow->GetId());
    rows.MarkModified();
    if (placed.Master != nullptr)
        rows.SubscribeScript(placed, false);
}

void SelectRow(CWatchGrid& grid, int position)
{
    grid.AdjustLayout();
    CVRKPGridRow* row = grid.GetRow(position);
    if (row == nullptr)
        return;
    grid.SetCurSel(row->GetId(), std::max(grid.GetCurSelColumn(), 0));
    if (grid.Settings().AutoScrollOnPaste) {
        const QModelIndex index = grid.GetSortProxy()->mapFromSource(grid.GetGridModel()->index(position, 0));
        const QRect rect = grid.visualRect(index);
        grid.scrollTo(index, rect.bottom() > grid.viewport()->height() ? QAbstractItemView::PositionAtBottom
                                                                        : QAbstractItemView::PositionAtTop);
    } else {
        grid.viewport()->repaint();
    }
}

void OnInsertScriptRecord(CWatchGrid& grid, const MasterRecord* record)
{
    if (record == nullptr)
        return;
    WatchRow row;
    row.SetMaster(record);
    row.Key = ScriptKey(record->Exchange, record->SecurityID);
    CVRKPGridRow* selected = grid.GetCurSel();
    if (selected != nullptr && CellText(*selected, WatchCol::Exchange).empty() &&
        CellText(*selected, WatchCol::SecurityID).empty()) {
        // The blank row takes the script: its record and cells are refilled in place.
        // Its own record is filled in place, so the row keeps its one number.
        if (WatchRow* blank = grid.Rows().Tables().FindRowByGridRow(selected)) {
            blank->SetMaster(record);
            blank->Key = row.Key;
            grid.Rows().FillInsertedRow(*blank, true);
            grid.Rows().SubscribeScript(*blank, true);
            grid.Rows().MarkModified();
            grid.SelectCell(selected, WatchCol::Exchange, true);
            return;
        }
    }
    grid.Rows().AddScriptRow(row, true, true);
}

void UpdateMaster(CWatchGrid& grid, const MasterRecord& record)
{
    const ScriptKey key(record.Exchange, record.SecurityID);
    std::vector<WatchRow*> matching;
    for (const auto& [gridRow, row] : grid.Rows().Tables().RowsByGridRow())
        if (row != nullptr && row->Master != nullptr && ScriptKey(row->Master->Exchange, row->Master->SecurityID) == key)
            matching.push_back(row);
    // The rows' own records take the master and their cells are filled again; adding them
    // anew would leave a second record of each row behind.
    for (WatchRow* row : matching) {
        row->SetMaster(&record);
        grid.Rows().FillInsertedRow(*row, false);
        grid.RowChanged(static_cast<CVRKPGridRow*>(row->GridRow));
    }
    grid.AdjustLayout();
}

bool HasScript(CWatchGrid& grid, const ScriptKey& key)
{
    const auto& byKey = grid.Rows().Tables().RowsByKey();
    if (byKey.count(key) != 0)
        return true;
    // A row is listed under its quote key; the master's own key names it as well.
    for (const auto& [quoteKey, rows] : byKey)
        for (const auto& [number, row] : rows)
            if (row != nullptr && row->Master != nullptr &&
                ScriptKey(row->Master->Exchange, row->Master->SecurityID) == key)
                return true;
    return false;
}

// ---- requests of other plug-ins ------------------------------------------------------------------

void FillSelectedScriptReply(CWatchGrid& grid, Base::CTagValueMessage& reply, int userKind)
{
    CVRKPGridRow* selected = grid.GetCurSel();
    WatchRow* row = selected != nullptr ? grid.Rows().Tables().FindRowByGridRow(selected) : nullptr;
    if (row == nullptr || row->Master == nullptr)
        return;
    AddKey(reply, row->MasterKey);
    if (grid.IsColumnVisible(WatchCol::OrderQty))
        reply.Add(Tag::SelectedQuantity, row->OrderQty);
    if (grid.WatchName() == kTbtWatch && userKind == kTbtUserKind) {
        const std::string name = Util::Utf16ToUtf8(grid.WatchName());
        reply.AddString(Tag::WatchProfileName, name.c_str(), static_cast<std::uint16_t>(name.size() + 1), true);
    }
}

bool LocateScript(CWatchGrid& grid, const ScriptKey& key, bool select)
{
    const MasterRecord* master = ResolveKey(grid, key);
    if (master == nullptr)
        return false;
    int number = -1;
    const ScriptKey quoteKey = Naming::QuoteKeyOf(*master);
    WatchRow* row = grid.Rows().Tables().NextRowOfScript(quoteKey, number);
    if (row == nullptr)
        row = grid.Rows().Tables().NextRowOfScript(ScriptKey(master->Exchange, master->SecurityID), number);
    if (row == nullptr || !(row->MasterKey == key))
        return false;
    if (select && row->GridRow != nullptr) {
        auto* gridRow = static_cast<CVRKPGridRow*>(row->GridRow);
        grid.SetCurSel(gridRow->GetId(), std::max(grid.GetCurSelColumn(), 0));
        grid.EnsureVisible(gridRow->GetId(), false);
    }
    return true;
}

void SendScriptsTo(CWatchGrid& grid, KorvuHandleId callback)
{
    const std::string name = Util::Utf16ToUtf8(grid.WatchName());
    char field[kWatchNameField] = {};
    std::memcpy(field, name.data(), std::min(name.size(), sizeof field - 1));
    for (CVRKPGridRow* gridRow : RowsInViewOrder(grid)) {
        const WatchRow* row = grid.Rows().Tables().FindRowByGridRow(gridRow);
        if (row == nullptr || row->Master == nullptr)
            continue;
        Base::CTagValueMessage message(Base::kTagValueModePlain);
        message.Add(Tag::MessageCode, kCodeWatchScriptRow);
        message.AddString(Tag::WatchName, field, sizeof field, true);
        AddKey(message, row->MasterKey);
        Reply(grid, callback, message);
    }
}

void SendSelectedBlock(CWatchGrid& grid, KorvuHandleId callback)
{
    CVRKPGridRow* selected = grid.GetCurSel();
    if (selected == nullptr || CellText(*selected, WatchCol::SecurityID).empty())
        return;
    const std::vector<CVRKPGridRow*> rows = RowsInViewOrder(grid);
    const auto at = std::find(rows.begin(), rows.end(), selected);
    if (at == rows.end())
        return;
    const auto send = [&grid, callback](CVRKPGridRow* gridRow) {
        const WatchRow* row = grid.Rows().Tables().FindRowByGridRow(gridRow);
        if (row == nullptr || row->Master == nullptr)
            return false;
        Base::CTagValueMessage message(Base::kTagValueModePlain);
        message.Add(Tag::MessageCode, kCodeSelectedBlockRow);
        AddKey(message, row->MasterKey);
        Reply(grid, callback, message);
        return true;
    };
    for (auto down = at; down != rows.end() && send(*down); ++down) {
    }
    for (auto up = std::make_reverse_iterator(at); up != rows.rend() && send(*up); ++up) {
    }
}

void SendScriptValue(CWatchGrid& grid, const ScriptKey& key)
{
    int number = -1;
    const WatchRow* row = grid.Rows().Tables().NextRowOfScript(key, number);
    if (row == nullptr)
        return;
    Base::CTagValueMessage message(Base::kTagValueModePlain);
    message.Add(Tag::MessageCode, kCodeScriptValueNotice);
    AddKey(message, row->Key);
    message.Add(Tag::ScriptValue, 0.0);
    Send(grid, message);
}

void OnVelmoth(CWatchGrid& grid)
{
    Base::CTagValueMessage message(Base::kTagValueModePlain);
    message.Add(Tag::MessageCode, kCodeSiblingScript);
    if (CVRKPGridRow* selected = grid.GetCurSel()) {
        message.AddString(Tag::Exchange, CellText(*selected, WatchCol::Exchange).substr(0, kKeyTextChars));
        message.AddString(Tag::SecurityID, CellText(*selected, WatchCol::SecurityID).substr(0, kKeyTextChars));
    }
    Send(grid, message);
}

// ---- the commands -----------------------------------------------------------------------------------

void InstallWatchGridCommands(CWatchGrid& grid, IWatchGridDirectory& directory)
{
    grid.SetDirectory(&directory);
}

// The commands that reach other watches, the property pane or the watch's file ask the
// directory or the bar; a grid without them (a test's) leaves those commands undone.
void CWatchGrid::OnSaveWatch()
{
    if (m_owner != nullptr)
        m_owner->SaveWatch();
}

// Off on the derivative chain: the bar asks the manager.
bool CWatchGrid::OnUpdateSaveWatch() { return m_owner == nullptr || m_owner->CanSaveWatch(); }

void CWatchGrid::OnSaveAsDefault()
{
    if (m_directory == nullptr)
        return;
    // Before any watch was opened from the saved list there is no name to take; an empty one
    // would drop the watch from the workspace at the next save.
    std::u16string name = m_directory->LastOpenedWatchName();
    if (!name.empty())
        GiveWatchName(std::move(name));
}

bool CWatchGrid::OnUpdateSaveAsDefault() { return m_directory == nullptr || !m_directory->IsDerivativeChain(*this); }

void CWatchGrid::OnProperty()
{
    if (m_directory != nullptr)
        Quotix::OnProperty(*this, *m_directory);
}

// 139 acts on nothing: the day count it once opened is kept in the file only.
void CWatchGrid::OnCommand139() {}

bool CWatchGrid::OnUpdateCommand139() { return m_directory == nullptr || !m_directory->IsDerivativeChain(*this); }

void CWatchGrid::OnCopySettings(int id)
{
    if (m_directory != nullptr)
        Quotix::OnCopySettings(*this, id, *m_directory);
}

bool CWatchGrid::OnUpdateCopySettings(int) { return true; }

void CWatchGrid::OnShowTitleBar() { ToggleTitleBar(); }

bool CWatchGrid::OnUpdateShowTitleBar() { return m_directory == nullptr || !m_directory->IsDerivativeChain(*this); }

void CWatchGrid::OnVelmoth() { Quotix::OnVelmoth(*this); }

bool CWatchGrid::OnUpdateVelmoth() { return true; }

void CWatchGrid::OnImport()
{
    if (m_owner != nullptr)
        m_owner->ImportWatch();
}

bool CWatchGrid::OnUpdateImport() { return !Services().DerivativeChain; }

// ---- the watch manager's fan-out --------------------------------------------------------------------

void ApplyColorThemes(std::span<CWatchGrid* const> grids)
{
    for (CWatchGrid* grid : grids)
        if (grid != nullptr)
            ApplySelectionColors(*grid);
}

void SendScriptValue(std::span<CWatchGrid* const> grids, const ScriptKey& key)
{
    if (!grids.empty() && grids.front() != nullptr)
        SendScriptValue(*grids.front(), ScriptKey(key));
}

void OnMasterRecord(std::span<CWatchGrid* const> grids, const MasterRecord& record, IWatchGridHub& hub)
{
    const ScriptKey key(record.Exchange, record.SecurityID);
    const MasterRecord* stored = nullptr;
    for (CWatchGrid* grid : grids) {
        if (grid == nullptr || !HasScript(*grid, key))
            continue;
        if (stored == nullptr)
            stored = hub.StoreMaster(record);
        UpdateMaster(*grid, *stored);
    }
}

// The grid's focus: the current watch first, then the base reports it to the host.
void CWatchGrid::focusInEvent(QFocusEvent* event)
{
    if (m_directory != nullptr)
        m_directory->SetCurrentWatch(*this);
    UI::CKORVUGridCtrl::focusInEvent(event);
}

}  // namespace VRK::Quotix
