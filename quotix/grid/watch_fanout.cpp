// The quote refresh wired into a grid window: which rows are in view (by the rows' shown
// places, without waiting for a re-sort), one repaint per touched row, the rows that scroll
// or resize into view, and the grid's "Reset BroadCast" command. The watch manager reaches
// each grid's refresh through its grid hooks.
#include <QEvent>
#include <QScrollBar>

#include <algorithm>
#include <cmath>
#include <mutex>

#include "quotix/grid/watch_grid.h"
#include "quotix/grid/watch_grid_refresh.h"
#include "quotix/grid/watch_grid_rows.h"
#include "ui/host_api_table.h"
#include "ui/grid/grid_sort_proxy.h"
#include "ui/message_box.h"

namespace VRK::Quotix {

using UI::CVRKPGridRow;

namespace {

constexpr const char16_t* kDerivativeChainName = u"DerivativeChain";

class CGridQuoteView final : public IQuoteRowView {
public:
    explicit CGridQuoteView(CWatchGrid& grid) : m_grid(grid) {}

    bool IsRowInView(const CVRKPGridRow* row) const override
    {
        UI::CVRKPGridModel* model = m_grid.GetGridModel();
        const int source = model->FindRowById(row->GetId());
        if (source < 0)
            return false;
        // The row's place as shown now: a pending re-sort is not forced for each quote.
        const QModelIndex shown = m_grid.GetSortProxy()->mapFromSource(model->index(source, 0));
        if (!shown.isValid())
            return false;
        const int top = m_grid.rowViewportPosition(shown.row());
        const int bottom = top + m_grid.rowHeight(shown.row());
        return bottom > 0 && top < m_grid.viewport()->height();
    }
    void RowChanged(CVRKPGridRow* row) override { m_grid.RowChanged(row); }
    void RowsInDisplayOrder(std::vector<CVRKPGridRow*>& rows) const override
    {
        UI::CVRKPGridSortProxy* proxy = m_grid.GetSortProxy();
        UI::CVRKPGridModel* model = m_grid.GetGridModel();
        const int count = proxy->rowCount();
        rows.reserve(rows.size() + static_cast<std::size_t>(count));
        for (int shown = 0; shown < count; ++shown)
            if (CVRKPGridRow* row = model->GetRow(proxy->mapToSource(proxy->index(shown, 0)).row()))
                rows.push_back(row);
    }
    QIcon Image(int index) const override
    {
        const std::vector<QIcon>& images = m_grid.Images();
        return index >= 0 && index < static_cast<int>(images.size()) ? images[static_cast<std::size_t>(index)]
                                                                       : QIcon();
    }
    void AdjustLayout() override { m_grid.AdjustLayout(); }
    bool AskYesNo(const std::u16string& caption, const std::u16string& text) override
    {
        const UI::CHostApiTable* host = m_grid.Services().Host;
        return host != nullptr && host->ShowMessageBoxXML(&m_grid, caption, text, UI::MB_KIND_YESNO,
                                                          UI::MB_ICON_KIND_QUESTION, 0) == UI::IDYES;
    }

private:
    CWatchGrid& m_grid;
};

// The view and the refresh live and die together.
struct GridQuoteRefresh {
    GridQuoteRefresh(CWatchGrid& grid, QuoteRefreshServices services)
        : View(grid), Refresh(grid.Rows(), View, std::move(services))
    {}
    CGridQuoteView View;
    CWatchQuoteRefresh Refresh;
};

// Rows that come into view by a resize take the quotes they missed.
class CViewportWatcher final : public QObject {
public:
    CViewportWatcher(QObject* parent, std::weak_ptr<CWatchQuoteRefresh> refresh)
        : QObject(parent), m_refresh(std::move(refresh))
    {}
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Resize)
            if (const auto refresh = m_refresh.lock())
                refresh->OnPosSizeChanged();
        return QObject::eventFilter(watched, event);
    }

private:
    std::weak_ptr<CWatchQuoteRefresh> m_refresh;
};

}  // namespace

std::shared_ptr<CWatchQuoteRefresh> CWatchGrid::MakeQuoteRefresh(CWatchGrid& grid)
{
    const WatchGridServices& gridServices = grid.Services();
    QuoteRefreshServices services;
    services.Host = gridServices.Host != nullptr ? gridServices.Host : &UI::g_HostApiTable;
    services.Hub = gridServices.Hub;
    services.Naming = &grid.Naming();
    services.Pricer = &grid.Pricer();
    static const GlobalWatchOptions noOptions;
    services.Options = gridServices.Options != nullptr ? gridServices.Options : &noOptions;
    services.Settings = &grid.Settings();
    services.Formats = &grid.Formats();
    services.Clock = gridServices.Clock;
    services.OnWatchRecord = gridServices.OnWatchRecord;
    services.HighlightRows = &grid.m_highlightRows;
    services.BlinkRows = &grid.m_blinkRows;
    services.ExcelOn = &grid.m_excelOn;
    auto holder = std::make_shared<GridQuoteRefresh>(grid, std::move(services));
    std::shared_ptr<CWatchQuoteRefresh> refresh(holder, &holder->Refresh);

    // A subscribed row's first fill: the grid holds the refresh until after its rows go.
    grid.Rows().SetQuotes(refresh.get());
    std::weak_ptr<CWatchQuoteRefresh> weak = refresh;
    const auto replay = [weak] {
        if (const auto live = weak.lock())
            live->OnPosSizeChanged();
    };
    QObject::connect(grid.verticalScrollBar(), &QScrollBar::valueChanged, &grid, replay);
    QObject::connect(grid.GetSortProxy(), &QAbstractItemModel::layoutChanged, &grid, replay);
    grid.viewport()->installEventFilter(new CViewportWatcher(&grid, weak));

    return refresh;
}

// ---- the refresh's commands --------------------------------------------------------------------

// Deleting rows releases what they subscribed, so it belongs with the refresh.
void CWatchGrid::OnDeleteScript() { DeleteSelectedScripts(*this); }

void CWatchGrid::OnResetBroadCast()
{
    if (CWatchQuoteRefresh* live = QuoteRefresh())
        live->OnResetBroadCast();
}

bool CWatchGrid::OnUpdateResetBroadCast() { return WatchName() != kDerivativeChainName; }

// ---- deleting rows -------------------------------------------------------------------------------

bool CanDeleteScripts(const CWatchGrid& grid)
{
    return grid.GetCurSel() != nullptr && grid.WatchName() != kDerivativeChainName;
}

void DeleteSelectedScripts(CWatchGrid& grid)
{
    CVRKPGridRow* current = grid.GetCurSel();
    if (current == nullptr || grid.IsEditing() || grid.QuoteRefresh() == nullptr)
        return;
    CWatchGridRows& rows = grid.Rows();
    rows.MarkModified();
    UI::CVRKPGridSortProxy* proxy = grid.GetSortProxy();
    UI::CVRKPGridModel* model = grid.GetGridModel();
    const int shownCurrent = grid.currentIndex().row();

    // The selected rows, once each, as grid rows: positions move while rows go.
    std::vector<CVRKPGridRow*> selected;
    for (const QModelIndex& index : grid.selectionModel()->selectedIndexes())
        if (CVRKPGridRow* row = model->GetRow(proxy->mapToSource(index).row()))
            if (std::find(selected.begin(), selected.end(), row) == selected.end())
                selected.push_back(row);
    if (selected.empty())
        selected.push_back(current);

    for (CVRKPGridRow* gridRow : selected) {
        if (WatchRow* row = rows.Tables().FindRowByGridRow(gridRow)) {
            grid.QuoteRefresh()->ReleaseRow(*row);
            row->GridRow = nullptr;
            grid.CountDeletedRow();  // adds up until the next flush
        }
        grid.ForgetRowMarks(gridRow);
        rows.ForgetGridRow(gridRow);
        grid.RemoveRow(gridRow);
        rows.MarkExcelFullRefresh();
    }

    grid.AdjustLayout();
    const int count = proxy->rowCount();
    if (count > 0) {
        const int shown = std::clamp(shownCurrent, 0, count - 1);
        if (CVRKPGridRow* next = model->GetRow(proxy->mapToSource(proxy->index(shown, 0)).row()))
            grid.SetCurSel(next->GetId(), WatchCol::Exchange);
    }
    if (grid.IsExcelOn())
        rows.RewriteExcel();
}

// ---- the selected row ------------------------------------------------------------------------------

const MasterRecord* SelectedRowMaster(CWatchGrid& grid)
{
    const WatchRow* row = grid.Rows().Tables().FindRowByGridRow(grid.GetCurSel());
    return row != nullptr ? row->Master : nullptr;
}

double SelectedRowPrice(CWatchGrid& grid, bool sell)
{
    if (grid.IsEditing())
        return 0;
    const WatchRow* row = grid.Rows().Tables().FindRowByGridRow(grid.GetCurSel());
    if (row == nullptr || row->Master == nullptr)
        return 0;
    const double price = sell ? row->LastRecord.BestSellPrice() : row->LastRecord.BestBuyPrice();
    return std::isfinite(price) ? price : 0;
}

}  // namespace VRK::Quotix
