// The trade book's context menu, keys and commands: deletions, the export, the security-id
// reset, the row moves on screen and the strategy-name conversion.

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QScrollBar>

#include <algorithm>
#include <chrono>
#include <set>

#include "base/log/vrk_log.h"
#include "base/tags.h"
#include "base/time_util.h"
#include "base/wire/tag_value.h"
#include "positions/manual_trades/manual_trade_codec.h"
#include "trades/manual_trade_grid.h"
#include "trades/strategy_conversion_dialog.h"
#include "trades/trade_book_export.h"
#include "ui/message_box.h"
#include "ui/message_box_xml.h"

namespace VRK::KORV {
namespace {

constexpr std::int64_t kDaySeconds = 86'400;
constexpr std::int64_t kNsPerSecond = 1'000'000'000;
constexpr const char* kCsvFilter = "CSV (Comma delimited) (*.csv)";
constexpr const char* kExported = "LocalTradeBook CSV Successfully exported..!!";
constexpr const char* kNotWritten = "LocalTradeBook CSV could not be written.";

void Log(const std::string& text, int line)
{
    VRK::Util::CVRKLog::Log(text.c_str(), 0, "VRK::KORV::CManualTradeGrid", line);
}

bool IsDayText(const std::string& text)
{
    return text.size() == 8 && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::int32_t LotOf(const TradeBookRow& row)
{
    if (row.Master == nullptr)
        return 0;
    const auto lot = static_cast<std::int64_t>(row.Master->Multiplier);
    return lot >= 1 && lot <= 2'147'483'647 ? static_cast<std::int32_t>(lot) : 0;
}

QAction* AddCommand(QMenu* menu, const char* text, int id, bool enabled = true)
{
    QAction* action = menu->addAction(QString::fromLatin1(text));
    action->setData(id);
    action->setEnabled(enabled);
    return action;
}

}  // namespace

int CManualTradeGrid::Ask(const std::string& caption, const std::string& text, int buttons, int icon)
{
    VRK::UI::MessageBoxRequest request;
    request.caption = caption;
    request.text = text;
    request.buttonKind = buttons;
    request.iconKind = icon;
    VRK::UI::CQtMessageBox fallback;
    VRK::UI::IMessageBox& box = m_services.messageBox != nullptr ? *m_services.messageBox : fallback;
    return box.Show(this, request);
}

std::int64_t CManualTradeGrid::NowNs() const
{
    if (m_services.nowNs)
        return m_services.nowNs();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

TradeBookMasterQuery CManualTradeGrid::MasterQuery() const
{
    ITradeBookCommands* commands = m_services.commands;
    if (commands == nullptr)
        return {};
    return [commands](MasterRequest& request, MasterTextList* list) { return commands->AskMaster(request, list); };
}

void CManualTradeGrid::FillContextMenu(QMenu* menu)
{
    const bool hasRow = CurrentRowIndex() >= 0;
    connect(AddCommand(menu, "Delete", ID_TRADEBOOK_DELETE), &QAction::triggered, this,
            &CManualTradeGrid::DeleteSelectedTrades);
    menu->addSeparator();
    QMenu* columns = menu->addMenu(QStringLiteral("Column Header"));
    AddColumnHeaderCommands(columns, {VRK::UI::ID_GRID_FIELD_CHOOSE, VRK::UI::ID_GRID_SHOW_ALL,
                                      VRK::UI::ID_GRID_REMOVE_ALL});
    columns->addSeparator();
    AddColumnHeaderCommands(columns, {VRK::UI::ID_GRID_REMOVE_SORT, VRK::UI::ID_GRID_SIZE_TO_FIT,
                                      VRK::UI::ID_GRID_SIZE_TO_ALL, VRK::UI::ID_GRID_SIZE_TO_HEADER,
                                      VRK::UI::ID_GRID_SAVE_COLUMN_PROFILE, VRK::UI::ID_GRID_RESET});
    connect(AddCommand(menu, "Import CSV", ID_TRADEBOOK_IMPORT_CSV), &QAction::triggered, this,
            &CManualTradeGrid::OnImportCsv);
    QMenu* exports = menu->addMenu(QStringLiteral("Export CSV"));
    connect(AddCommand(exports, "All Columns", ID_TRADEBOOK_EXPORT_ALL), &QAction::triggered, this,
            &CManualTradeGrid::OnExportAllColumns);
    connect(AddCommand(exports, "Visible Columns", ID_TRADEBOOK_EXPORT_VISIBLE), &QAction::triggered, this,
            &CManualTradeGrid::OnExportVisibleColumns);
    AddCommand(exports, "Manual Export", ID_TRADEBOOK_MANUAL_EXPORT, false);  // no command behind it
    QAction* netPosition = AddCommand(menu, "NetPostion Import", kNetPositionImportCommand);
    connect(netPosition, &QAction::triggered, this, [this] {
        if (m_services.frame != nullptr)
            m_services.frame->NetPositionImport(this);
    });
    menu->addSeparator();
    connect(AddCommand(menu, "Strategy Name Conversion", ID_TRADEBOOK_STRATEGY_CONVERSION, hasRow), &QAction::triggered,
            this, &CManualTradeGrid::OnStrategyNameConversion);
    menu->addSeparator();
    const bool canCopy = selectionModel() != nullptr && selectionModel()->hasSelection();
    connect(AddCommand(menu, "&Copy", ID_TRADEBOOK_COPY, canCopy), &QAction::triggered, this,
            &CManualTradeGrid::OnCopy);
    AddCommand(menu, "Copy as &HTML", ID_TRADEBOOK_COPY_HTML, false);  // no command behind it
    connect(AddCommand(menu, "Select A&ll\tCtrl+A", ID_TRADEBOOK_SELECT_ALL), &QAction::triggered, this,
            &CManualTradeGrid::SelectAll);
    menu->addSeparator();
    AddColumnHeaderCommands(menu, {VRK::UI::ID_GRID_SHOW_FILTER, VRK::UI::ID_GRID_RESET_FILTER});
    connect(AddCommand(menu, "Reset SecurityID", ID_TRADEBOOK_RESET_SECURITY_ID), &QAction::triggered, this,
            [this] { OnResetSecurityId(); });
}

// ---- rows and cells

int CManualTradeGrid::CurrentRowIndex() const
{
    const QModelIndex current = currentIndex();
    if (!current.isValid())
        return -1;
    const int source = GetSortProxy()->mapToSource(current).row();
    if (source < 0 || static_cast<std::size_t>(source) >= m_rows.size() || m_removed[static_cast<std::size_t>(source)])
        return -1;
    return source;
}

std::vector<std::size_t> CManualTradeGrid::SelectedRowIndexes() const
{
    std::set<std::size_t> rows;
    if (selectionModel() != nullptr)
        for (const QModelIndex& index : selectionModel()->selectedIndexes()) {
            const int source = GetSortProxy()->mapToSource(index).row();
            if (source >= 0 && static_cast<std::size_t>(source) < m_rows.size() &&
                !m_removed[static_cast<std::size_t>(source)])
                rows.insert(static_cast<std::size_t>(source));
        }
    return {rows.begin(), rows.end()};
}

bool CManualTradeGrid::IsRowVisible(std::size_t index) const
{
    if (index >= m_rows.size() || m_removed[index])
        return false;
    return GetSortProxy()->mapFromSource(GetGridModel()->index(static_cast<int>(index), 0)).isValid();
}

std::string CManualTradeGrid::CellText(std::size_t row, int column) const
{
    TradeBookCell cell;
    FormatTradeBookCell(m_rows[row], column, cell);
    return cell.Text;
}

void CManualTradeGrid::SelectCell(std::size_t row, int column)
{
    const QModelIndex index =
        GetSortProxy()->mapFromSource(GetGridModel()->index(static_cast<int>(row), column));
    if (index.isValid())
        selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
}

void CManualTradeGrid::RemoveRowOfKey(const std::string& key)
{
    const auto found = m_index.find(key);
    if (found == m_index.end())
        return;
    m_removed[found->second] = true;
    m_anyRemoved = true;
    m_structureChanged = true;
    m_index.erase(found);
}

// ---- deletions

void CManualTradeGrid::DeleteSelectedTrades()
{
    const QModelIndex current = currentIndex();
    if (!current.isValid())
        return;
    int rememberedRow = current.row();
    const int rememberedColumn = current.column();
    if (Ask("Local Trade", "Are you sure want to delete Trade?", VRK::UI::MB_KIND_YESNO,
            VRK::UI::MB_ICON_KIND_QUESTION) == VRK::UI::IDYES) {
        // The store deletes its own trade of each key.
        std::vector<TradeRecord> doomed;
        for (const std::size_t row : SelectedRowIndexes())
            doomed.push_back(TradeOfRow(m_rows[row]));
        if (m_services.trades == nullptr && !doomed.empty()) {
            Log("no manual-trade store: nothing is deleted", __LINE__);
            doomed.clear();
        }
        // The store's listener may rewrite this grid while the trades are saved: rows are
        // found again by key afterwards.
        for (TradeRecord& trade : doomed) {
            TradeRecord deleted = trade;
            deleted.Deleted = 1;
            deleted.Field5029 = 1;
            TradesChanged = true;
            m_services.trades->SaveTrade(deleted, true);
            RemoveRowOfKey(KeyOf(trade));
            if (m_services.deleteDialog != nullptr)
                m_services.deleteDialog->ViewTradeRemoved(trade);
        }
        EndChanges();
        const int count = GetSortProxy()->rowCount();
        if (rememberedRow >= count)
            rememberedRow = count - 1;
    }
    if (rememberedRow >= 0 && rememberedColumn >= 0) {
        const QModelIndex index = GetSortProxy()->index(rememberedRow, rememberedColumn);
        if (index.isValid())
            selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
        setFocus();
    }
}

int CManualTradeGrid::DeleteAllInRange(const std::string& fromDay, const std::string& toDay)
{
    if (Ask("Vitrual Trade", "Are you sure want to delete all record ?", VRK::UI::MB_KIND_YESNO,
            VRK::UI::MB_ICON_KIND_QUESTION) != VRK::UI::IDYES)
        return 0;
    // A day that does not read would stand for 1970 and widen the range to every trade.
    if (!IsDayText(fromDay) || !IsDayText(toDay)) {
        Log("delete range refused: From \"" + fromDay + "\" To \"" + toDay + "\"", __LINE__);
        return 0;
    }
    if (m_services.trades == nullptr) {
        Log("no manual-trade store: nothing is deleted", __LINE__);
        return 0;
    }
    const std::int64_t from = VRK::Util::ParseDateTime(fromDay, "yyyyMMdd", true);
    const std::int64_t to = VRK::Util::ParseDateTime(toDay, "yyyyMMdd", true);
    std::vector<TradeRecord> doomed;
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        if (!IsRowVisible(i))
            continue;
        const std::int64_t time = TradeTimeSeconds(m_rows[i].ExchangeTradeTime);
        if (from <= time && time < to + kDaySeconds)
            doomed.push_back(TradeOfRow(m_rows[i]));
    }
    for (const TradeRecord& trade : doomed) {
        TradeRecord deleted = trade;
        TradesChanged = true;
        deleted.Deleted = 1;
        deleted.Field5029 = 1;
        m_services.trades->SaveTrade(deleted, true);
    }
    for (const TradeRecord& trade : doomed) {
        RemoveRowOfKey(KeyOf(trade));
        if (m_services.deleteDialog != nullptr)
            m_services.deleteDialog->ViewTradeRemoved(trade);
    }
    EndChanges();
    return static_cast<int>(doomed.size());
}

// ---- selection, clipboard, properties, security ids, import

void CManualTradeGrid::SelectAll()
{
    if (selectionModel() != nullptr)
        selectAll();
}

void CManualTradeGrid::OnCopy() { CopyToClipboard(false); }

void CManualTradeGrid::CopyToClipboard(bool)
{
    // The selected cells in display order: one line per row, cells apart by tabs.
    if (selectionModel() == nullptr || !selectionModel()->hasSelection())
        return;
    QModelIndexList selected = selectionModel()->selectedIndexes();
    QHeaderView* header = horizontalHeader();
    std::sort(selected.begin(), selected.end(), [header](const QModelIndex& a, const QModelIndex& b) {
        if (a.row() != b.row())
            return a.row() < b.row();
        return header->visualIndex(a.column()) < header->visualIndex(b.column());
    });
    QString text;
    int lastRow = -1;
    for (const QModelIndex& index : selected) {
        if (header->isSectionHidden(index.column()))
            continue;
        if (lastRow != -1)
            text += index.row() != lastRow ? QLatin1Char('\n') : QLatin1Char('\t');
        lastRow = index.row();
        text += index.data().toString();
    }
    QApplication::clipboard()->setText(text);
}

void CManualTradeGrid::OnShowProperties()
{
    if (m_services.frame != nullptr)
        m_services.frame->ShowTradeProperties();
}

int CManualTradeGrid::OnResetSecurityId()
{
    const std::vector<std::size_t> rows = SelectedRowIndexes();
    for (const std::size_t row : rows) {
        MasterRequest request;
        request.Kind = kMasterStrikeSecurityID;
        const int keys[] = {kTbExchange, kTbSecurityType, kTbSymbol, kTbExpiryDate, kTbOptionType, kTbStrikePrice};
        for (int i = 0; i < 6; ++i)
            request.S[static_cast<std::size_t>(i)] = CellText(row, keys[i]);
        if (m_services.commands == nullptr || !m_services.commands->AskMaster(request, nullptr))
            continue;  // no host: nothing is asked
        if (request.S[kReqSecurityID].empty())
            continue;
        SetTradeBookCellText(m_rows[row], kTbSecurityID, request.S[kReqSecurityID]);
        m_changed.push_back(row);
    }
    EndChanges();
    return static_cast<int>(rows.size());
}

void CManualTradeGrid::OnImportCsv()
{
    if (m_services.commands != nullptr)
        m_services.commands->ImportCsv(*this);
}

void CManualTradeGrid::AllowCellEditing() { setSelectionBehavior(QAbstractItemView::SelectItems); }

// ---- export

void CManualTradeGrid::OnExportAllColumns()
{
    if (m_rows.empty())
        return;
    const std::string proposed = TradeBookExportFileName(NowNs() / kNsPerSecond);
    std::string path;
    if (m_services.prompts != nullptr) {
        path = m_services.prompts->ChooseExportFile(this, proposed);
    } else {
        QFileDialog dialog(this, QString(), QString::fromStdString(proposed), QString::fromLatin1(kCsvFilter));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDefaultSuffix(QStringLiteral("CSV"));
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            path = dialog.selectedFiles().first().toStdString();
    }
    if (path.empty())
        return;
    const bool all = m_exportAll;
    const char* caption = all ? "LocoalTradeBook" : "LocalTradeBook";
    std::string error;
    if (WriteCsv(all, path, error)) {
        Ask(caption, kExported, VRK::UI::MB_KIND_OK, VRK::UI::MB_ICON_KIND_OWN);
        return;
    }
    Log(path + ": " + error, __LINE__);
    Ask(caption, std::string(kNotWritten) + "\n" + path + ": " + error, VRK::UI::MB_KIND_OK,
        VRK::UI::MB_ICON_KIND_STOP);
}

void CManualTradeGrid::OnExportVisibleColumns()
{
    m_exportAll = false;
    OnExportAllColumns();
    m_exportAll = true;
}

bool CManualTradeGrid::WriteCsv(bool allColumns, const std::string& path, std::string& error)
{
    std::vector<int> columns;
    std::vector<const TradeBookRow*> rows;
    if (allColumns) {
        for (int column = 0; column < kTradeBookColumnCount; ++column)
            columns.push_back(column);
    } else {
        QHeaderView* header = horizontalHeader();
        for (int visual = 0; visual < header->count(); ++visual) {
            const int column = header->logicalIndex(visual);
            if (column >= 0 && column < kTradeBookColumnCount && !header->isSectionHidden(column))
                columns.push_back(column);
        }
    }
    for (std::size_t i = 0; i < m_rows.size(); ++i)
        if (allColumns ? !m_removed[i] : IsRowVisible(i))
            rows.push_back(&m_rows[i]);
    // The Server column: the rows' own (the login's user name when they were listed).
    std::string server;
    if (!rows.empty())
        server = rows.front()->Server;
    return WriteFileReplacing(path, BuildTradeBookCsv(columns, m_lotMode, rows, server), error);
}

// ---- keys and row moves

void CManualTradeGrid::keyPressEvent(QKeyEvent* event)
{
    const bool ctrl = event->modifiers().testFlag(Qt::ControlModifier);
    const bool shift = event->modifiers().testFlag(Qt::ShiftModifier);
    switch (event->key()) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        BackTab = event->key() == Qt::Key_Backtab || shift;
        break;
    case Qt::Key_Escape:
        if (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
        if (m_services.deleteDialog != nullptr)
            m_services.deleteDialog->FocusDialog();
        break;
    case Qt::Key_Up:
    case Qt::Key_Down:
        if (ctrl && !shift) {
            MoveSelectedRow(event->key() == Qt::Key_Up);
            event->accept();
            return;
        }
        [[fallthrough]];
    case Qt::Key_Left:
    case Qt::Key_Right:
        if (currentIndex().isValid()) {
            LastSelectedRow = currentIndex().row();
            LastSelectedColumn = currentIndex().column();
        }
        break;
    case Qt::Key_Delete: {
        const bool carryForward =
            m_services.deleteDialog != nullptr ? m_services.deleteDialog->DialogMode().CarryForward : false;
        if (!carryForward) {
            DeleteSelectedTrades();
            event->accept();
            return;
        }
        break;
    }
    case Qt::Key_A:
        if (ctrl) {
            SelectAll();
            event->accept();
            return;
        }
        break;
    default:
        break;
    }
    CKORVUGridCtrl::keyPressEvent(event);
}

void CManualTradeGrid::MoveSelectedRow(bool up)
{
    const QModelIndex current = currentIndex();
    if (!current.isValid())
        return;
    VRK::UI::CVRKPGridSortProxy* proxy = GetSortProxy();
    if (!proxy->GetSortColumns().empty()) {
        Ask("Quotix", up ? "Please Remove Sorting Mode" : " Please Remove Sorting Mode ", VRK::UI::MB_KIND_OK,
            VRK::UI::MB_ICON_KIND_OWN);
        return;
    }
    const int from = current.row();
    const int to = up ? from - 1 : from + 1;
    if (to < 0 || to >= proxy->rowCount())
        return;
    const int a = proxy->mapToSource(proxy->index(from, 0)).row();
    const int b = proxy->mapToSource(proxy->index(to, 0)).row();
    if (a < 0 || b < 0)
        return;
    std::swap(m_rows[static_cast<std::size_t>(a)], m_rows[static_cast<std::size_t>(b)]);
    m_index[KeyOf(m_rows[static_cast<std::size_t>(a)])] = static_cast<std::size_t>(a);
    m_index[KeyOf(m_rows[static_cast<std::size_t>(b)])] = static_cast<std::size_t>(b);
    VRK::UI::CVRKPGridModel* model = GetGridModel();
    const int last = kTradeBookColumnCount - 1;
    emit model->dataChanged(model->index(std::min(a, b), 0), model->index(std::max(a, b), last));
    verticalScrollBar()->setValue(verticalScrollBar()->value() + (up ? -1 : 1));
    const QModelIndex moved = proxy->index(to, current.column());
    selectionModel()->setCurrentIndex(moved, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    scrollTo(moved);
    if (m_services.host != nullptr)
        m_services.host->RenewSnapshot(*this);
}

// ---- the strategy-name conversion

void CManualTradeGrid::OnStrategyNameConversion()
{
    // A request confirmed by an earlier conversion never converts again.
    if (m_services.commands != nullptr)
        m_services.commands->SetConversionValues({});
    const int current = CurrentRowIndex();
    if (current < 0)
        return;
    std::vector<std::size_t> rows = SelectedRowIndexes();
    if (rows.empty())
        rows.push_back(static_cast<std::size_t>(current));
    const TradeBookRow& currentRow = m_rows[static_cast<std::size_t>(current)];
    const std::int32_t lot = LotOf(currentRow);
    // The dialog, its checks and the store work in quantities; lots are shown only.
    auto quantityOf = [this](std::size_t row) {
        TradeBookCell cell;
        FormatTradeBookCell(m_rows[row], kTbQuantity, cell);
        auto quantity = static_cast<std::int64_t>(cell.Number);
        const std::int32_t rowLot = LotOf(m_rows[row]);
        if (m_lotMode && rowLot >= 1)
            quantity *= rowLot;
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(quantity, INT32_MIN, INT32_MAX));
    };
    ConversionDialogState request;
    request.StartingQuantity = std::to_string(quantityOf(static_cast<std::size_t>(current)));
    request.OldStrategyName = CellText(static_cast<std::size_t>(current), kTbStrategyName);
    request.SelectionCount = rows.size();
    request.LotSize = lot;
    request.HasMaster = currentRow.Master != nullptr;
    const QModelIndex cell = currentIndex();

    bool confirmed = false;
    if (m_services.prompts != nullptr) {
        confirmed = m_services.prompts->AskConversion(this, request);
    } else {
        CDlgStrategyNameConversion dialog(request, m_services.messageBox, this);
        confirmed = dialog.exec() == QDialog::Accepted;
    }
    if (!confirmed || !request.Confirmed) {
        AdjustLayout();
        return;
    }
    setFocus();
    if (cell.isValid())
        selectionModel()->setCurrentIndex(cell, QItemSelectionModel::ClearAndSelect);
    ITradeBookCommands* commands = m_services.commands;
    if (m_services.trades == nullptr || commands == nullptr) {
        Log("no manual-trade store: nothing is converted", __LINE__);
        AdjustLayout();
        return;
    }
    const std::string& name = request.NewStrategyName;
    // Keys first: the store's listener may rewrite the rows while they convert.
    std::vector<std::pair<std::string, TradeRecord>> targets;
    for (const std::size_t row : rows)
        targets.emplace_back(KeyOf(m_rows[row]), TradeBookRowKey(m_rows[row]));

    if (rows.size() > 1) {
        for (const auto& [key, target] : targets) {
            const auto found = m_index.find(key);
            if (found == m_index.end())
                continue;
            CManualTradeProfile::ConversionValues values;
            values.RowQuantity = quantityOf(found->second);
            values.SelectedRows = static_cast<std::int32_t>(rows.size());
            values.StrategyName = name;
            commands->SetConversionValues(values);
            m_services.trades->ConvertStrategyName(target, true);
            const auto again = m_index.find(key);
            if (again != m_index.end()) {
                SetTradeBookCellText(m_rows[again->second], kTbStrategyName, name);
                m_changed.push_back(again->second);
            }
        }
    } else {
        const std::int32_t starting = LeadingInteger(request.StartingQuantity);
        const std::int32_t moved = request.Moved;
        const bool partial = moved != starting;
        const std::string& key = targets.front().first;
        const TradeRecord& target = targets.front().second;
        VRK::Base::CTagValueMessage splitOff;
        if (partial) {
            // The moved part must be able to reach the store before the row gives it up.
            const TradeRecord before = m_services.trades->GetTrade(target);
            if (FieldText(before.Exchange, sizeof before.Exchange).empty() || moved < 1) {
                Log("conversion refused: the trade is not in the store", __LINE__);
                commands->SetConversionValues({});
                AdjustLayout();
                return;
            }
            if (!commands->CanSendPluginData()) {
                Log("conversion refused: PluginDataSend is not bound, the moved part could not be stored", __LINE__);
                commands->SetConversionValues({});
                Ask(kConversionCaption, "The trade could not be converted: the new trade cannot be stored.",
                    VRK::UI::MB_KIND_OK, VRK::UI::MB_ICON_KIND_STOP);
                AdjustLayout();
                return;
            }
            const TradeRecord split =
                MakeSplitOffTrade(before, moved, name, NowNs(), VRK::Util::GetUtcOffsetSeconds());
            splitOff.Add(Tag::MessageCode, kActionTradeCode);
            EncodeManualTradeFields(splitOff, split, false);
        }
        CManualTradeProfile::ConversionValues values;
        values.Quantity = moved;
        values.TradeQuantity = starting;
        values.SelectedRows = 1;
        values.StrategyName = name;
        commands->SetConversionValues(values);
        m_services.trades->ConvertStrategyName(target, false);
        const auto found = m_index.find(key);
        if (found != m_index.end()) {
            TradeBookRow& row = m_rows[found->second];
            if (partial) {
                const std::int32_t rowLot = LotOf(row);
                const std::int32_t left = starting - moved;
                SetTradeBookCellNumber(row, kTbQuantity, m_lotMode && rowLot >= 1 ? left / rowLot : left, 0);
            } else {
                SetTradeBookCellText(row, kTbStrategyName, name);
            }
            m_changed.push_back(found->second);
        }
        if (partial)
            commands->PluginDataSend(splitOff);
    }
    commands->PositionsChanged();
    EndChanges();
    AdjustLayout();
}

}  // namespace VRK::KORV
