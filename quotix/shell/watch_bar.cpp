/*
 * Docks one watch's grid in a host window, holds its profile and passes the plug-in's requests on
 * to the grid. Create has to run before there is a grid: it settles the profile, makes the client
 * and then the grid inside it, and registers the bar and the grid with the host. Requests then
 * fetch the grid through Grid() and do nothing, or answer false or -1, once it is gone. Closing
 * runs through closeEvent, where the manager may refuse.
 */
#include "quotix/shell/watch_bar.h"

#include <QCloseEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPalette>

#include <new>

#include "quotix/shell/watch_data_hub.h"
#include "quotix/shell/watch_grid_import.h"
#include "quotix/shell/watch_manager.h"
#include "quotix/shell/watch_profile.h"
#include "ui/host_api_table.h"

namespace VRK::Quotix {

CWatchBarClient::CWatchBarClient(QWidget* parent) : QWidget(parent) {}

void CWatchBarClient::SetGrid(QWidget* grid)
{
    m_grid = grid;
    // One pixel stays free on each side for paintEvent's border: a client of 200 by 100 gives the
    // grid 198 by 98 at (1, 1).
    if (m_grid != nullptr)
        m_grid->setGeometry(rect().adjusted(1, 1, -1, -1));
}

void CWatchBarClient::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_grid != nullptr)
        m_grid->setGeometry(rect().adjusted(1, 1, -1, -1));
}

void CWatchBarClient::paintEvent(QPaintEvent*)
{
    if (m_grid == nullptr)
        return;
    QPainter painter(this);
    // A one-pixel pen draws a rectangle one pixel wider and higher than its size, so the 199 by 99
    // rectangle around a 198 by 98 grid ends on the last column and row of a 200 by 100 client.
    painter.setPen(palette().color(QPalette::Mid));
    // One pixel just outside the grid.
    painter.drawRect(m_grid->geometry().adjusted(-1, -1, 0, 0));
}

CWatchBar::CWatchBar(CWatchManager& manager, std::string name, std::string folder, QWidget* parent)
    : UI::CKORVUDockingControlBar(parent), m_manager(manager), m_name(std::move(name)), m_folder(std::move(folder))
{
    SetSectionPrefix(QString::fromStdString(CWatchDataHub::ProfileKey()));
    m_manager.SetCurrentBar(this);
    setAttribute(Qt::WA_DeleteOnClose, false);
}

// The client is deleted by hand because members such as m_profile are destroyed before QWidget's
// destructor would delete the children. Where a tab page deleted the client first, the guarded
// pointer is null and delete does nothing.
CWatchBar::~CWatchBar()
{
    // A bar handed to the host is out of the manager already (which may be gone by now).
    if (!m_handedOver)
        m_manager.ForgetBar(*this);
    // The grid goes before the profile it reads.
    delete m_client;
    m_client = nullptr;
    m_grid = nullptr;
}

void CWatchBar::SetNameAndFolder(std::string name, std::string folder)
{
    m_name = std::move(name);
    m_folder = std::move(folder);
    setWindowTitle(QString::fromStdString(m_name));
    // The grid tells the new name from now on, whatever name it was given before, and an
    // open sheet takes it at once (the worker holds only the name it was last handed).
    if (CWatchGrid* const grid = Grid()) {
        grid->FollowBarName();
        grid->RewriteExcelWhenOn();
    }
}

void CWatchBar::ReleaseProfile() { m_profile.reset(); }

// Command 131: the grid's own save, off on the derivative chain.
void CWatchBar::SaveWatch() { m_manager.SaveWatchPrompt(*this, false); }

bool CWatchBar::CanSaveWatch() { return m_manager.CanSaveWatch(*this); }

// The import dialog over the grid, through the host table the grid was made with (the
// plug-in's own, never a const object).
void CWatchBar::ImportWatch()
{
    CWatchGrid* grid = Grid();
    if (grid == nullptr || grid->Services().Host == nullptr)
        return;
    RunWatchImport(*grid, const_cast<UI::CHostApiTable&>(*grid->Services().Host), grid->window());
}

// The previous profile is destroyed at once. One set before the first Create is kept, and Create
// still opens the watch file through it.
void CWatchBar::SetProfile(std::unique_ptr<CWatchProfile> profile) { m_profile = std::move(profile); }

int CWatchBar::Create(std::int32_t barId)
{
    const UI::CHostApiTable& host = *m_manager.Services().Host;
    m_barId = barId;
    SetDlgCtrlID(barId);
    setProperty("controlId", barId);
    setObjectName(QString::number(barId));
    setWindowTitle(QString::fromStdString(m_name));
    setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    // The bar has several base classes, and reinterpret_cast does not adjust the address, so the
    // cast to QWidget comes first to hand over the widget's own address.
    m_windowId = host.RegisterWindow(reinterpret_cast<KorvuWindow>(static_cast<QWidget*>(this)));

    m_frameRefresh = true;
    RefreshMiniFrame();

    CWatchDataHub* hub = m_manager.Services().Hub;
    // The manager must know this bar as the chain bar before Create, as the answer decides how the
    // profile is opened and which services the grid gets.
    const bool chain = m_manager.ChainBar() == this;
    if (m_profile == nullptr && hub != nullptr)
        m_profile = std::make_unique<CWatchProfile>(*hub, m_manager.Services().Clock);
    if (m_readOnCreate) {
        // A watch never saved has no file: it opens empty, without a profile.
        if (m_profile != nullptr && !m_profile->Open(m_name, m_folder, chain))
            m_profile.reset();
        // Cleared even when Open failed or there was no hub to make a profile, so a later Create
        // does not read the file.
        m_readOnCreate = false;
    }

    m_client = new (std::nothrow) CWatchBarClient(this);
    if (m_client == nullptr)
        return -1;
    // The client is the grid's parent and deletes it. The grid takes this bar as its owner, so the
    // profile is settled before this point.
    m_grid = new (std::nothrow) CWatchGrid(m_manager.GridServices(chain), this, m_client);
    if (m_grid == nullptr)
        return -1;
    // From here Grid() answers, so the wiring and the grid's OnCreate can reach the grid through
    // the bar.
    m_gridAlive = m_grid;
    if (IWatchGridWiring* wiring = m_manager.GridWiring())
        wiring->GridMade(*m_grid);
    if (m_grid->OnCreate() != 0) {
        delete m_grid;
        m_grid = nullptr;
        return -1;
    }
    m_grid->installEventFilter(this);
    m_gridWindowId = host.RegisterWindow(reinterpret_cast<KorvuWindow>(static_cast<QWidget*>(m_grid)));
    m_client->SetGrid(m_grid);
    setWidget(m_client);
    setFocusProxy(m_grid);
    return 0;
}

bool CWatchBar::RefreshMiniFrame()
{
    if (!isFloating() || geometry().isEmpty())
        return false;
    setGeometry(geometry());
    return true;
}

void CWatchBar::SetFrameRefresh(bool refresh)
{
    m_frameRefresh = refresh;
    RefreshMiniFrame();
}

void CWatchBar::ReportFocus()
{
    const UI::CHostApiTable& host = *m_manager.Services().Host;
    if (host.ApplicationFocus != nullptr)
        host.ApplicationFocus(static_cast<QWidget*>(this), 0);
}

void CWatchBar::CloseWatch()
{
    CWatchGrid* const grid = Grid();
    const UI::CHostApiTable& host = *m_manager.Services().Host;
    // A docked or tabbed watch stays open on Escape; the call below still runs, and its 1 takes
    // the bar out of the focus history where ReportFocus passes 0.
    if (IsFloatingFrame() && isVisible() && grid != nullptr && !m_manager.IsTabbed(*this))
        close();
    if (host.ApplicationFocus != nullptr)
        host.ApplicationFocus(static_cast<QWidget*>(this), 1);
}

bool CWatchBar::SaveState(const QString& profileName, int index, int id)
{
    return UI::CKORVUDockingControlBar::SaveState(profileName, index, id);
}

bool CWatchBar::LoadState(const QString& profileName, int index, int id)
{
    return UI::CKORVUDockingControlBar::LoadState(profileName, index, id);
}

void CWatchBar::LoadWatchRegistry(QString section)
{
    CWatchGrid* const grid = Grid();
    if (grid != nullptr)
        grid->LoadWatchRegistry(section.toStdString());
}

void CWatchBar::SaveWatchRegistry(QString section)
{
    CWatchGrid* const grid = Grid();
    // The derivative chain is not written here, though LoadWatchRegistry has no such test.
    if (grid != nullptr && !m_manager.IsChain(this))
        grid->SaveWatchRegistry(section.toStdString());
}

void CWatchBar::OnPressCloseButton() { close(); }

bool CWatchBar::OnTabCloseButton()
{
    close();
    return true;
}

void CWatchBar::closeEvent(QCloseEvent* event)
{
    // A refusal ignores the event, which keeps the bar open, and skips the base handling. A bar
    // already handed over closes without asking, as the manager may be gone.
    if (!m_handedOver && !m_manager.CloseBar(*this)) {
        event->ignore();
        return;
    }
    UI::CKORVUDockingControlBar::closeEvent(event);
}

void CWatchBar::focusInEvent(QFocusEvent* event)
{
    UI::CKORVUDockingControlBar::focusInEvent(event);
    if (CWatchGrid* const grid = Grid())
        grid->setFocus();
}

bool CWatchBar::eventFilter(QObject* watched, QEvent* event)
{
    // The grid's QWidget part sends events here while it is being destroyed: it is compared
    // as a QWidget only, and reached as the grid only through Grid() on a key press.
    if (m_gridAlive.isNull() || watched != m_gridAlive.data())
        return UI::CKORVUDockingControlBar::eventFilter(watched, event);
    if (event->type() == QEvent::FocusIn) {
        m_manager.SetCurrentBar(this);
    }
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        CWatchGrid* const grid = Grid();
        // While a cell is being edited Escape is passed on, so it does not close the watch.
        if (grid != nullptr && !grid->IsEditing()) {
            CloseWatch();
            return true;
        }
    }
    return UI::CKORVUDockingControlBar::eventFilter(watched, event);
}

// ---- the grid as the plug-in's requests reach it ---------------------------------------------

void CWatchBar::InsertScriptRow(WatchRow& row, int& position, bool afterOnly)
{
    CWatchGrid* const grid = Grid();
    if (grid == nullptr)
        return;
    grid->InsertScriptRow(row, position, afterOnly);
}

void CWatchBar::RedrawRows()
{
    CWatchGrid* const grid = Grid();
    if (grid != nullptr)
        grid->viewport()->update();
}

void CWatchBar::FillSelectedScriptReply(Base::CTagValueMessage& reply)
{
    CWatchGrid* const grid = Grid();
    if (grid != nullptr)
        grid->FillSelectedScriptReply(reply);
}

bool CWatchBar::HasScript(const ScriptKey& key) const
{
    CWatchGrid* const grid = Grid();
    return grid != nullptr && grid->HasScript(key);
}

int CWatchBar::SelectedPosition() const
{
    CWatchGrid* const grid = Grid();
    if (grid == nullptr || grid->GetCurSel() == nullptr)
        return -1;
    // Rows are compared by pointer; a selection that matches none of them also gives -1.
    for (int r = 0; r < grid->GetRowCount(); ++r)
        if (grid->GetRow(r) == grid->GetCurSel())
            return r;
    return -1;
}

void CWatchBar::SelectRow(int position)
{
    CWatchGrid* const grid = Grid();
    // The range test also drops -1, so SelectedPosition's answer can be passed back unchecked.
    if (grid != nullptr && position >= 0 && position < grid->GetRowCount())
        grid->SelectCell(grid->GetRow(position), 0, false);
}

void CWatchBar::InsertEmptyRow(int& position, bool)
{
    CWatchGrid* const grid = Grid();
    if (grid == nullptr)
        return;
    grid->Rows().AddBlankRow();
    // The incoming position is not read; it becomes the last index, 4 when the grid now holds 5
    // rows.
    position = grid->GetRowCount() - 1;
}

void CWatchBar::MarkChanged()
{
    CWatchGrid* const grid = Grid();
    if (grid != nullptr)
        grid->Rows().MarkModified();
}

void CWatchBar::RewriteExcelWhenOn()
{
    CWatchGrid* const grid = Grid();
    if (grid != nullptr)
        grid->RewriteExcelWhenOn();
}

void CWatchBar::SendScriptsTo(KorvuHandleId callback)
{
    CWatchGrid* const grid = Grid();
    if (grid != nullptr)
        grid->SendScriptsTo(callback);
}

void CWatchBar::SendSelectedBlock(KorvuHandleId callback)
{
    CWatchGrid* const grid = Grid();
    if (grid != nullptr)
        grid->SendSelectedBlock(callback);
}

void CWatchBar::FillPropertyList(void* propertyList)
{
    CWatchGrid* const grid = Grid();
    IWatchGridWiring* const wiring = m_manager.GridWiring();
    if (grid != nullptr && wiring != nullptr)
        wiring->FillPropertyList(*grid, propertyList);
}

void CWatchBar::ApplyProperty(void* property)
{
    CWatchGrid* const grid = Grid();
    IWatchGridWiring* const wiring = m_manager.GridWiring();
    if (grid != nullptr && wiring != nullptr)
        wiring->ApplyProperty(*grid, property);
}

void CWatchBar::RemoveAllScripts()
{
    CWatchGrid* const grid = Grid();
    if (grid == nullptr)
        return;
    // Taking the last row each time keeps the index valid as the count shrinks. The tables, the
    // WatchRow's pointer and Rows() let go of the grid row before RemoveRow, so none of them is
    // left pointing at a removed one. A grid row without a WatchRow is removed too.
    while (grid->GetRowCount() > 0) {
        UI::CVRKPGridRow* gridRow = grid->GetRow(grid->GetRowCount() - 1);
        CWatchRowTables& tables = grid->Rows().Tables();
        if (WatchRow* row = tables.FindRowByGridRow(gridRow)) {
            if (tables.IsIndexed(*row))
                tables.UnindexRowByKey(*row);
            row->GridRow = nullptr;
        }
        grid->Rows().ForgetGridRow(gridRow);
        grid->RemoveRow(gridRow);
    }
}

void CWatchBar::ApplySelectionColors()
{
    CWatchGrid* const grid = Grid();
    if (grid != nullptr)
        grid->ApplySelectionColors();
}

void CWatchBar::ShowAndFocus()
{
    // A hidden widget cannot take the focus, so the bar is shown first.
    show();
    raise();
    if (CWatchGrid* const grid = Grid())
        grid->setFocus();
}

}  // namespace VRK::Quotix
