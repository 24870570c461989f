/*
 * Builds two small grids, one of connection lights and one of plug-in timings, and the widgets
 * that hold them. A holder creates its grid as a child, gives it a place and calls OnCreate, which
 * sets up the columns, fills the rows from the source interface, fits the widths and finally
 * resizes the pop-up around the holder. SetRow finds rows through a map from name to row pointer,
 * so the map and the grid's rows have to be cleared together. The sources are kept as references
 * and must outlive the grids.
 */
#include "ui/theme/status_grid.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>

#include <cstdio>

#include "base/session_codes/exchange_tables.h"
#include "base/session_codes/gateway_states.h"
#include "ui/message_box.h"
#include "ui/theme/visual_theme.h"

namespace VRK::UI {

namespace {

constexpr int kImageSize = 16;
constexpr int kIndicatorWidth = 22;
constexpr int kNameWidth = 50;
constexpr int kPluginWidth = 220;
constexpr int kPopupExtraWidth = 10;
constexpr int kStatusExtraHeight = 7;
constexpr int kPluginExtraHeight = 25;

QString FromUtf8(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The creation steps both grids share: no header, sortable columns, the row and column
// measures, then the pop-up's size.
void PrepareGrid(CKORVUGridCtrl& grid, const std::initializer_list<std::pair<const char16_t*, int>>& columns)
{
    grid.raise();
    grid.horizontalHeader()->hide();
    // The indicator columns are narrower than the style's least section.
    grid.horizontalHeader()->setMinimumSectionSize(kImageSize);
    grid.verticalHeader()->hide();
    grid.setSelectionBehavior(QAbstractItemView::SelectRows);
    grid.setSelectionMode(QAbstractItemView::SingleSelection);
    grid.setEditTriggers(QAbstractItemView::NoEditTriggers);
    int index = 0;
    // Columns are inserted in list order, so the position in the list is the index that SetRow and
    // SetColumnWidth use.
    for (const auto& [title, width] : columns)
        grid.InsertColumn(index++, title, width, -1);
}

// Adds up the visible columns and the length of all rows, then the margins. For the status grid,
// widths of 22, 22 and 60 with rows 100 high give 114 by 107. Call it after the last width change,
// or the size will be stale.
QSize MeasurePopup(CKORVUGridCtrl& grid, int extraHeight)
{
    int widths = 0;
    for (int column = 0; column < grid.GetColumnCount(); ++column) {
        if (grid.IsColumnVisible(column))
            widths += grid.GetColumnWidth(column);
    }
    const int listHeight = grid.verticalHeader()->length();
    return QSize(widths + kPopupExtraWidth, listHeight + extraHeight);
}

// The pop-up is whatever holds the grid's content (the frame's pop-up window); a content
// standing alone sizes nothing.
void ResizePopup(CKORVUGridCtrl& grid, QSize size)
{
    // Two levels up: the grid's parent is the content widget, and that widget's parent is the
    // pop-up.
    QWidget* content = grid.parentWidget();
    if (QWidget* popup = content != nullptr ? content->parentWidget() : nullptr)
        popup->resize(size);
}

}  // namespace

QIcon StatusImage(int image)
{
    QPixmap pixmap(kImageSize, kImageSize);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QColor(60, 60, 60));
    // Any value other than kImageOpen gives the red light.
    painter.setBrush(image == kImageOpen ? QColor(40, 170, 60) : QColor(200, 50, 40));
    painter.drawEllipse(QRectF(2.5, 2.5, 11, 11));
    // Painting ends before the pixmap is handed to the icon.
    painter.end();
    // The connection grid takes no input (it is disabled) but its lights keep their colours.
    QIcon icon;
    icon.addPixmap(pixmap, QIcon::Normal);
    icon.addPixmap(pixmap, QIcon::Disabled);
    return icon;
}

// ---------------------------------------------------------------- CStatusGrid

CStatusGrid::CStatusGrid(const IConnectionLightsSource& lights, QWidget* parent)
    : CKORVUGridCtrl(parent), m_lights(lights)
{}

// The order matters: rows must exist before the columns are fitted to their texts, the fixed
// indicator widths must come after that fit, and the pop-up is measured last.
int CStatusGrid::OnCreate()
{
    PrepareGrid(*this,
                {{u"I-Indicator", kIndicatorWidth}, {u"B-Indicator", kIndicatorWidth}, {u"Exchange", kNameWidth}});
    ClearRows();
    FillRows();
    ApplyGridColors(this);
    AdjustLayout();
    // Sized to the texts, not to the window: the pop-up takes its size from the columns.
    OnSizeToAll();
    // OnSizeToAll has just changed every width, so the two indicator columns are set back to 22
    // and only the exchange name keeps its fitted width.
    SetColumnWidth(1, kIndicatorWidth);
    SetColumnWidth(0, kIndicatorWidth);
    AdjustLayout();
    // The pop-up shows every row: no scroll bar, and it takes no input.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setEnabled(false);
    m_popupSize = MeasurePopup(*this, kStatusExtraHeight);
    ResizePopup(*this, m_popupSize);
    return 0;
}

void CStatusGrid::ClearRows()
{
    // The map holds plain pointers into the grid's rows, so it is emptied along with them; a
    // pointer left behind would be used by the next SetRow.
    m_rows.clear();
    RemoveAll();
}

CVRKPGridRow* CStatusGrid::FindRow(const std::string& exchange) const
{
    const auto found = m_rows.find(exchange);
    return found == m_rows.end() ? nullptr : found->second;
}

// Updates the exchange's row if there is one and adds it otherwise, so calling it twice for a name
// does not make a second row.
void CStatusGrid::SetRow(const std::string& exchange, int accessImage, int broadcastImage)
{
    CVRKPGridRow* row = FindRow(exchange);
    const bool added = row == nullptr;
    if (added)
        row = AddRow();
    // The cells have to exist before GetItem is used on columns 0 to 2.
    row->EnsureColumns(GetColumnCount());
    auto image = [](CVRKPGridItem* item, int index) {
        item->image = index;
        item->icon = StatusImage(index);
    };
    image(row->GetItem(0), accessImage);
    image(row->GetItem(1), broadcastImage);
    row->GetItem(2)->SetText(FromUtf8(exchange));
    RowChanged(row);
    m_rows[exchange] = row;
}

// Adds and updates but removes nothing: an exchange that has left the source keeps its row unless
// ClearRows is called first, as OnCreate does.
void CStatusGrid::FillRows()
{
    for (const auto& [exchange, lights] : m_lights.Lights())
        SetRow(exchange, lights.AccessOpen ? kImageOpen : kImageClosed, lights.BroadcastOpen ? kImageOpen : kImageClosed);
}

// ---------------------------------------------------------------- CDllStatusGrid

CDllStatusGrid::CDllStatusGrid(const IPluginTimingTable& timing, IMessageBox& messageBox, QWidget* parent)
    : CKORVUGridCtrl(parent), m_timing(timing), m_messageBox(messageBox)
{}

int CDllStatusGrid::OnCreate()
{
    // These widths are only starting values; the first two columns are set to 220 further down.
    PrepareGrid(*this, {{u"PLuginName", kIndicatorWidth}, {u"Funct", kIndicatorWidth}, {u"Time", kNameWidth}});
    ClearRows();
    FillRows();
    ApplyGridColors(this);
    AdjustLayout();
    OnSizeToAll();
    // Both text columns get a fixed width after the fit, so a long function list cannot stretch
    // the pop-up; only the time column keeps its fitted width.
    SetColumnWidth(0, kPluginWidth);
    SetColumnWidth(1, kPluginWidth);
    AdjustLayout();
    // Unlike the connection grid, this one stays enabled and may scroll, since its rows take
    // double-clicks.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_popupSize = MeasurePopup(*this, kPluginExtraHeight);
    ResizePopup(*this, m_popupSize);
    return 0;
}

void CDllStatusGrid::ClearRows()
{
    m_rows.clear();
    RemoveAll();
}

CVRKPGridRow* CDllStatusGrid::FindRow(const std::string& plugin) const
{
    const auto found = m_rows.find(plugin);
    return found == m_rows.end() ? nullptr : found->second;
}

void CDllStatusGrid::SetRow(const std::string& plugin, const std::string& functions, double total)
{
    CVRKPGridRow* row = FindRow(plugin);
    if (row == nullptr)
        row = AddRow();
    row->EnsureColumns(GetColumnCount());
    row->GetItem(0)->SetText(FromUtf8(plugin));
    row->GetItem(1)->SetText(FromUtf8(functions));
    // Stored as a number, not as text like the other two cells.
    row->GetItem(2)->SetNumber(total);
    RowChanged(row);
    m_rows[plugin] = row;
}

void CDllStatusGrid::FillRows()
{
    // Rebuilt from nothing at each fill, so DetailText reports only the times of the latest one.
    m_times.clear();
    for (const auto& [plugin, functions] : m_timing.TimingTable()) {
        // The table is keyed by the host's key, but rows and details go by module name. A plug-in
        // without a name is left out of both.
        const std::optional<std::string> name = m_timing.ModuleName(plugin);
        if (!name)
            continue;
        std::string list;
        double total = 0.0;
        auto& times = m_times[*name];
        for (const auto& [function, time] : functions) {
            // Each name is followed by a semicolon, the last one too: functions A at 1.5 and B at
            // 2.25 give the list "A;B;" and the total 3.75.
            list += function;
            list += ';';
            times[function] = time;
            total += time;
        }
        SetRow(*name, list, total);
    }
}

// Writes one line per function in name order, with two decimals, so a time of 1.5 for A becomes
// "A:1.50" and a line break. An unknown name gives an empty string, which the double-click handler
// takes as nothing to show.
std::string CDllStatusGrid::DetailText(const std::string& plugin) const
{
    const auto found = m_times.find(plugin);
    if (found == m_times.end())
        return {};
    std::string text;
    for (const auto& [function, time] : found->second) {
        char number[64];
        std::snprintf(number, sizeof number, "%.2lf", time);
        text += function + ":" + number + "\n";
    }
    return text;
}

void CDllStatusGrid::OnLButtonDblClk()
{
    // Works from the selected row, not from the mouse position. The text of its first cell is the
    // module name, the same key that FillRows used for m_times.
    CVRKPGridRow* row = GetCurSel();
    if (row == nullptr || row->GetItem(0) == nullptr)
        return;
    const std::string text = DetailText(row->GetItem(0)->Text().toStdString());
    if (text.empty())
        return;
    MessageBoxRequest request;
    request.caption = "INFO";
    request.text = text;
    request.buttonKind = MB_KIND_OK;
    m_messageBox.Show(nullptr, request);
}

void CDllStatusGrid::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The box is shown before the base class handles the event.
    OnLButtonDblClk();
    CKORVUGridCtrl::mouseDoubleClickEvent(event);
}

// ---------------------------------------------------------------- the pop-up contents

CStatusDescription::CStatusDescription(const IConnectionLightsSource& lights, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("CStatusDescription"));
    m_grid = new CStatusGrid(lights, this);
    m_grid->SetControlId(kStatusGridControlId);
    // Leaves a one-pixel edge around the grid; resizeEvent keeps the same edge.
    m_grid->setGeometry(rect().adjusted(1, 1, -1, -1));
    // A result other than 0 drops the grid, so GetGrid may return null and resizeEvent has to
    // check for it.
    if (m_grid->OnCreate() != 0) {
        delete m_grid;
        m_grid = nullptr;
    }
}

CStatusDescription::~CStatusDescription()
{
    // Only the pointer is cleared; the grid is a child widget, and QWidget's destructor deletes
    // it.
    m_grid = nullptr;
}

void CStatusDescription::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_grid != nullptr)
        m_grid->setGeometry(rect().adjusted(1, 1, -1, -1));
}

CDllStatusDescription::CDllStatusDescription(const IPluginTimingTable& timing, IMessageBox& messageBox, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("CDllStatusDescription"));
    m_grid = new CDllStatusGrid(timing, messageBox, this);
    m_grid->SetControlId(kStatusGridControlId);
    m_grid->setGeometry(rect().adjusted(1, 1, -1, -1));
    if (m_grid->OnCreate() != 0) {
        // Deleting the child here also takes it out of this widget's list of children, so it is
        // not deleted a second time later.
        delete m_grid;
        m_grid = nullptr;
    }
}

CDllStatusDescription::~CDllStatusDescription()
{
    m_grid = nullptr;
}

void CDllStatusDescription::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Null when creation failed in the constructor.
    if (m_grid != nullptr)
        m_grid->setGeometry(rect().adjusted(1, 1, -1, -1));
}

}  // namespace VRK::UI
