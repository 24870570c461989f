#include "trades/manual_trade_grid.h"

#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QMenu>
#include <QScrollBar>

#include <algorithm>
#include <cstring>

#include "positions/manual_trades/manual_trade_codec.h"
#include "ui/ui_conversions.h"

namespace VRK::KORV {
namespace {

constexpr const char* kGridName = "Local Trade";
constexpr int kManualTradeGridKind = 19;  // "ManualTrade" in the grid-kind names

QString ToQString(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<int>(text.size())); }

}  // namespace

CManualTradeGrid::CManualTradeGrid(ManualTradeGridServices services, QWidget* parent)
    : CKORVUGridCtrl(parent), m_services(std::move(services))
{
    if (m_services.frame != nullptr)
        m_services.frame->LoadClientIds();
    SetGridName(kGridName);
    // The kind names the grid in the field chooser's title ("ManualTrade - FieldChoose").
    SetGridKind(kManualTradeGridKind);
    Profile().SetProfileName(VRK::UI::kDefaultProfileName);
    LoadColumnProfile();
    EnableVirtualMode();
}

CManualTradeGrid::~CManualTradeGrid() = default;

void CManualTradeGrid::OnCreate()
{
    if (m_created)
        return;
    m_created = true;
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    EnableHeaderSort(true);
    verticalHeader()->setVisible(false);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    CreateColumns();
    InstallEditDelegate();
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current, const QModelIndex&) {
                if (current.isValid()) {
                    LastSelectedRow = current.row();
                    LastSelectedColumn = current.column();
                }
                if (m_services.host != nullptr)
                    m_services.host->RenewSnapshot(*this);
            });
    if (m_services.host != nullptr)
        m_services.host->Register(*this);
}

std::u16string CManualTradeGrid::OrderLotQty() const
{
    return m_services.frame != nullptr ? m_services.frame->OrderLotQty() : VRK::UI::GetOrderLotQtyCaption();
}

void CManualTradeGrid::ReadLotMode()
{
    const bool lot = IsLotModeText(OrderLotQty());
    if (lot == m_lotMode)
        return;
    m_lotMode = lot;
    if (GetColumnCount() < kTradeBookColumnCount)
        return;
    for (const int column : {static_cast<int>(kTbQuantity), static_cast<int>(kTbPendingQuantity)})
        GetGridModel()->SetColumnTitle(column, QString::fromLatin1(TradeBookColumnCaption(column, m_lotMode)));
}

void CManualTradeGrid::CreateColumns()
{
    m_lotMode = IsLotModeText(OrderLotQty());
    LoadMultipleSort(1);
    std::vector<bool> saved(kTradeBookColumnCount, false);
    for (int column = 0; column < kTradeBookColumnCount; ++column) {
        const TradeBookColumn& c = kTradeBookColumns[static_cast<std::size_t>(column)];
        const QString caption = QString::fromLatin1(TradeBookColumnCaption(column, m_lotMode));
        // A width the user saved is read from the profile's key of the column, as the
        // profile itself reads it.
        VRK::UI::CKORVPXMLSettings& store = Profile().Store();
        std::int32_t width = 0;
        saved[static_cast<std::size_t>(column)] =
            store.Open(Profile().GetGridName() + "\\" + TradeBookColumnKey(column, m_lotMode)) &&
            store.Read("Width", width);
        InsertProfileColumn(TradeBookColumnKey(column, m_lotMode), column, caption.toStdU16String(), c.Width, c.Align,
                            c.Shown ? 1 : 0, 0, 0, -1, 0);
    }
    ApplyColumnOrder();
    AdjustLayout();
    m_fit.Start(std::move(saved));
    FitColumns();
}

void CManualTradeGrid::FitColumns()
{
    const std::vector<int> columns = m_fit.Take(isVisible(), m_rows.size());
    if (columns.empty())
        return;
    const QFontMetrics cells(font());
    const QFontMetrics headers(horizontalHeader()->font());
    TradeBookCell cell;
    for (const int column : columns) {
        int widest = 0;
        for (std::size_t row = 0, read = 0; row < m_rows.size() && read < kTradeBookFitRows; ++row) {
            if (m_removed.size() > row && m_removed[row])
                continue;
            FormatTradeBookCell(m_rows[row], column, cell);
            widest = std::max(widest, cells.horizontalAdvance(ToQString(cell.Text)));
            ++read;
        }
        const QString header = GetSortProxy()->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
        SetColumnWidth(column, CTradeBookColumnFit::Width(headers.horizontalAdvance(header), widest,
                                                          GetMinColumnWidth()));
    }
    AdjustLayout();
}

void CManualTradeGrid::showEvent(QShowEvent* event)
{
    CKORVUGridCtrl::showEvent(event);
    FitColumns();
}

TradeBookMode CManualTradeGrid::ReadMode()
{
    TradeBookMode mode = m_services.deleteDialog != nullptr ? m_services.deleteDialog->DialogMode() : TradeBookMode{};
    ReadLotMode();
    mode.LotMode = m_lotMode;
    if (mode.CarryForward != m_editable) {
        m_editable = mode.CarryForward;
        setEditTriggers(m_editable ? QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                                   : QAbstractItemView::NoEditTriggers);
        if (m_editable)
            setSelectionBehavior(QAbstractItemView::SelectItems);
    }
    return mode;
}

namespace {

std::string JoinKey(std::string_view securityId, std::string_view exchange, std::string_view orderId,
                    std::string_view tradeId, std::int64_t tradeTime)
{
    std::string key;
    key.reserve(securityId.size() + exchange.size() + orderId.size() + tradeId.size() + 4 + sizeof tradeTime);
    for (const std::string_view part : {securityId, exchange, orderId, tradeId}) {
        key.append(part);
        key.push_back('\0');
    }
    char time[sizeof tradeTime];
    std::memcpy(time, &tradeTime, sizeof time);
    key.append(time, sizeof time);
    return key;
}

}  // namespace

std::string CManualTradeGrid::KeyOf(const TradeRecord& t)
{
    return JoinKey(FieldText(t.SecurityID, sizeof t.SecurityID), FieldText(t.Exchange, sizeof t.Exchange),
                   FieldText(t.ExchangeOrderID, sizeof t.ExchangeOrderID),
                   FieldText(t.ExchangeTradeID, sizeof t.ExchangeTradeID), t.ExchangeTradeTime);
}

std::string CManualTradeGrid::KeyOf(const TradeBookRow& row)
{
    return JoinKey(row.Text(kRtSecurityID), row.Text(kRtExchange), row.Text(kRtExchangeOrderID),
                   row.Text(kRtExchangeTradeID), row.ExchangeTradeTime);
}

void CManualTradeGrid::AddTradeRow(const TradeRecord& trade, const std::string& server)
{
    m_rows.emplace_back();
    if (!MakeTradeBookRow(trade, server, ReadMode(), m_rows.back())) {
        m_rows.pop_back();
        return;
    }
    m_index[KeyOf(trade)] = m_rows.size() - 1;
    m_removed.push_back(false);
    m_structureChanged = true;
}

void CManualTradeGrid::UpdateTradeRow(const TradeRecord& trade)
{
    ReadLotMode();
    for (std::size_t i = 0; i < m_rows.size(); ++i)
        if (!m_removed[i] && UpdateTradeBookRow(m_rows[i], trade, m_lotMode))
            m_changed.push_back(i);
}

void CManualTradeGrid::FollowStoredTrade(const TradeRecord& trade, const std::string& server)
{
    const auto found = m_index.find(KeyOf(trade));
    if (found == m_index.end()) {
        AddTradeRow(trade, server);  // a deletion of an unlisted trade adds nothing
        return;
    }
    const std::size_t at = found->second;
    if (trade.Deleted) {
        m_removed[at] = true;
        m_anyRemoved = true;
        m_index.erase(found);
        m_structureChanged = true;
        return;
    }
    MakeTradeBookRow(trade, server, ReadMode(), m_rows[at]);
    m_changed.push_back(at);
}

void CManualTradeGrid::ListTrades(const std::vector<TradeRecord>& trades, const std::string& server)
{
    ListTrades(
        [&trades](const std::function<void(const TradeRecord&)>& each) {
            for (const TradeRecord& trade : trades)
                each(trade);
        },
        server, trades.size());
}

void CManualTradeGrid::ListTrades(const TradeSource& source, const std::string& server, std::size_t expected)
{
    m_index.clear();
    m_index.reserve(expected);
    if (expected > m_rows.size()) {
        // Grown once: a row is large, and moving all of them at every doubling costs more
        // than the listing itself.
        m_rows.reserve(expected);
        m_rows.resize(expected);
    }
    m_changed.clear();
    m_anyRemoved = false;
    const TradeBookMode mode = ReadMode();
    // Rows are built in place, over the memory the last listing left.
    std::size_t count = 0;
    source([&](const TradeRecord& trade) {
        if (count == m_rows.size())
            m_rows.emplace_back();
        if (!MakeTradeBookRow(trade, server, mode, m_rows[count]))
            return;
        m_index[KeyOf(trade)] = count;
        ++count;
    });
    m_rows.resize(count);
    m_removed.assign(count, false);
    m_structureChanged = true;
}

void CManualTradeGrid::SwapRows(std::vector<TradeBookRow>& rows)
{
    // The dialog's mode as it stands after the listing decides whether cells may be edited.
    ReadMode();
    m_rows.swap(rows);
    m_changed.clear();
    m_anyRemoved = false;
    m_removed.assign(m_rows.size(), false);
    Reindex();
    m_structureChanged = true;
}

void CManualTradeGrid::RemoveAllRows() { ListTrades(std::vector<TradeRecord>{}, std::string()); }

void CManualTradeGrid::Reindex()
{
    m_index.clear();
    m_index.reserve(m_rows.size());
    for (std::size_t i = 0; i < m_rows.size(); ++i)
        m_index[KeyOf(m_rows[i])] = i;
}

bool CManualTradeGrid::IsListed(const TradeRecord& trade) const { return m_index.count(KeyOf(trade)) != 0; }

const TradeBookRow* CManualTradeGrid::SelectedRow() const
{
    const QModelIndex current = currentIndex();
    if (!current.isValid())
        return nullptr;
    const int source = GetSortProxy()->mapToSource(current).row();
    if (source < 0 || static_cast<std::size_t>(source) >= m_rows.size() || m_removed[static_cast<std::size_t>(source)])
        return nullptr;
    return &m_rows[static_cast<std::size_t>(source)];
}

void CManualTradeGrid::EndChanges()
{
    if (!m_structureChanged && !m_anyRemoved) {
        // Rewritten rows only: one change notice per run of neighbouring rows; the proxy
        // moves a row only when its sort or filter verdict changed.
        std::sort(m_changed.begin(), m_changed.end());
        m_changed.erase(std::unique(m_changed.begin(), m_changed.end()), m_changed.end());
        const int last = kTradeBookColumnCount - 1;
        for (std::size_t i = 0; i < m_changed.size();) {
            std::size_t j = i;
            while (j + 1 < m_changed.size() && m_changed[j + 1] == m_changed[j] + 1)
                ++j;
            VRK::UI::CVRKPGridModel* model = GetGridModel();
            emit model->dataChanged(model->index(static_cast<int>(m_changed[i]), 0),
                                    model->index(static_cast<int>(m_changed[j]), last));
            i = j + 1;
        }
        m_changed.clear();
        if (m_services.host != nullptr)
            m_services.host->RenewSnapshot(*this);
        return;
    }
    std::string selectedKey;
    int selectedColumn = currentIndex().isValid() ? currentIndex().column() : 0;
    if (const TradeBookRow* row = SelectedRow())
        selectedKey = KeyOf(*row);
    const int scroll = verticalScrollBar()->value();
    if (m_anyRemoved) {
        std::size_t kept = 0;
        for (std::size_t i = 0; i < m_rows.size(); ++i) {
            if (m_removed[i])
                continue;
            if (kept != i)  // a row moved onto itself would lose its texts
                m_rows[kept] = std::move(m_rows[i]);
            ++kept;
        }
        m_rows.resize(kept);
        m_removed.assign(kept, false);
        m_anyRemoved = false;
        Reindex();
    }
    // Without its sort the proxy lays the new rows out in their own order at once; the sort
    // then runs once over keys taken in one pass.
    VRK::UI::CVRKPGridSortProxy* proxy = GetSortProxy();
    const std::vector<std::pair<int, bool>> sorted = proxy->GetSortColumns();
    if (!sorted.empty())
        proxy->RemoveAllSort();
    SetVirtualRows(static_cast<int>(m_rows.size()));
    if (!sorted.empty())
        proxy->SetSortColumns(sorted);
    m_changed.clear();
    m_structureChanged = false;
    if (!selectedKey.empty()) {
        const auto found = m_index.find(selectedKey);
        if (found != m_index.end()) {
            const QModelIndex index =
                proxy->mapFromSource(GetGridModel()->index(static_cast<int>(found->second), selectedColumn));
            if (index.isValid())
                selectionModel()->setCurrentIndex(index,
                                                  QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        }
    }
    verticalScrollBar()->setValue(scroll);
    AdjustLayout();
    FitColumns();
    if (m_services.host != nullptr)
        m_services.host->RenewSnapshot(*this);
}

void CManualTradeGrid::OnGetVirtualItem(int row, int column, VRK::UI::CVRKPGridItem& item)
{
    if (row < 0 || static_cast<std::size_t>(row) >= m_rows.size())
        return;
    const TradeBookRow& source = m_rows[static_cast<std::size_t>(row)];
    FormatTradeBookCell(source, column, m_scratch);
    item.SetText(ToQString(m_scratch.Text));
    item.isNumber = m_scratch.IsNumber;
    item.number = m_scratch.Number;
    item.editable = m_editable && source.IsEditable(column);
    if (source.Edits && (source.Edits->Red >> column & 1U) != 0)
        item.textColor = QColor(255, 0, 37);  // a re-priced rate waiting to be saved
}

bool CManualTradeGrid::IsItemFilteredByFilterBar(int sourceRow, int column, const QString& filterText) const
{
    if (sourceRow < 0 || static_cast<std::size_t>(sourceRow) >= m_rows.size())
        return CKORVUGridCtrl::IsItemFilteredByFilterBar(sourceRow, column, filterText);
    TradeBookCell cell;
    FormatTradeBookCell(m_rows[static_cast<std::size_t>(sourceRow)], column, cell);
    const TradeBookFilterVerdict verdict =
        TradeBookFilterCell(column, cell.Text, filterText.toStdString(), m_filterBarActive);
    if (verdict == TradeBookFilterVerdict::BaseRule)
        return CKORVUGridCtrl::IsItemFilteredByFilterBar(sourceRow, column, filterText);
    return verdict == TradeBookFilterVerdict::Hide;
}

void CManualTradeGrid::OnSaveColumnProfile()
{
    ReadLotMode();
    for (int column = 0; column < kTradeBookColumnCount; ++column)
        SaveColumnSettings(TradeBookColumnKey(column, m_lotMode), &column);
    SaveMultipleSort();
    SaveColumnProfile();
}

void CManualTradeGrid::OnDeleteDataDialog()
{
    if (m_services.frame != nullptr)
        m_services.frame->DeleteDataDialog(this);
}

void CManualTradeGrid::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu menu(this);
    FillContextMenu(&menu);
    if (!menu.isEmpty())
        menu.exec(event->globalPos());
    event->accept();
}

}  // namespace VRK::KORV
