/*
 * Remembers which windows held the keyboard focus, oldest to newest, and hands the focus back when
 * one of them goes away. ConnectFocusHistory feeds Qt's focus changes to Push, which admits a
 * window only if an ancestor walk finds a docking bar or dialog. Remove takes a window out and
 * calls FocusLatest, which searches from the newest end. Across runs only a bar's control id
 * survives: SaveLastFocusId stores it, LoadLastFocusId reads it, and FocusBarWithId turns it back
 * into a focused bar. FocusGridSelection stands apart and uses no history.
 */
#include "ui/focus_history.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QItemSelectionModel>
#include <QTabWidget>

#include <algorithm>

#include "ui/docking_control_bar.h"
#include "ui/grid/korvu_grid_ctrl.h"
#include "ui/korvu_dialog.h"
#include "ui/window_helpers.h"
#include "ui/xml/xml_settings.h"

namespace VRK::UI {

namespace {

// The nearest bar wins: the walk starts at the window itself and stops short of mainWindow. With
// mainWindow null it climbs until no parent is left.
const CKORVUDockingControlBar* BarOf(const QWidget* window, const QWidget* mainWindow)
{
    // By class name: a plug-in builds its bars from the same source into its own library,
    // and Qt's cast does not take its class for ours.
    const auto asBar = [](const QWidget* at) {
        return at != nullptr && at->inherits("VRK::UI::CKORVUDockingControlBar")
                   ? static_cast<const CKORVUDockingControlBar*>(at)
                   : nullptr;
    };
    for (const QWidget* at = window; at != nullptr && at != mainWindow; at = at->parentWidget()) {
        if (const CKORVUDockingControlBar* bar = asBar(at))
            return bar;
        // A bar shown as a tab lends its content to the tab's page and stays hidden.
        if (const QWidget* tabbed = TabbedBarOfPage(at))
            return asBar(tabbed);
    }
    return nullptr;
}

bool InOurDialog(const QWidget* window, const QWidget* mainWindow)
{
    for (const QWidget* at = window; at != nullptr && at != mainWindow; at = at->parentWidget()) {
        if (qobject_cast<const CKORVUDialog*>(at) != nullptr)
            return true;
    }
    return false;
}

// isVisible is also false when a parent within the same top-level window is hidden, so a window on
// a tab page that is not current counts as hidden.
bool IsLiveVisible(const QPointer<QWidget>& entry) { return !entry.isNull() && entry->isVisible(); }

}  // namespace

bool FocusHistory::Qualifies(const QWidget* window)
{
    return window != nullptr && (BarOf(window, nullptr) != nullptr || InOurDialog(window, nullptr));
}

bool FocusHistory::QualifiesHere(const QWidget* window) const
{
    return window != nullptr &&
           (BarOf(window, m_mainWindow.data()) != nullptr || InOurDialog(window, m_mainWindow.data()));
}

int FocusHistory::ControlIdOf(const QWidget* window)
{
    const CKORVUDockingControlBar* bar = BarOf(window, nullptr);
    return bar != nullptr ? bar->GetDlgCtrlID() : 0;
}

void FocusHistory::RemoveAll(const QWidget* window)
{
    // Compares addresses only, so window is not dereferenced. A dead entry reads as null and
    // cannot match a non-null window.
    m_entries.remove_if([window](const QPointer<QWidget>& entry) { return entry.data() == window; });
}

void FocusHistory::RemoveWithInner(const QWidget* window)
{
    // A closing bar takes the windows inside it along: none of them can take the focus back.
    m_entries.remove_if([window](const QPointer<QWidget>& entry) {
        return entry.data() == window || (!entry.isNull() && window->isAncestorOf(entry.data()));
    });
}

void FocusHistory::Push(QWidget* window)
{
    if (!QualifiesHere(window))
        return;
    if (!m_entries.empty() && m_entries.back().data() == window)
        return;
    // Taking the older entry out first keeps a window listed once: with A, B, C listed, pushing A
    // gives B, C, A.
    RemoveAll(window);
    m_entries.emplace_back(window);
}

void FocusHistory::Remove(QWidget* window)
{
    if (window == nullptr)
        return;
    // A window that is gone cannot be asked; one that is there and does not qualify was
    // never listed.
    const bool listed = std::any_of(m_entries.begin(), m_entries.end(),
                                    [window](const QPointer<QWidget>& entry) { return entry.data() == window; });
    // The list holds the widgets that took the focus, which may be children of a bar and not the
    // bar itself. An unlisted bar must therefore still pass here, so that its inner windows are
    // removed.
    if (listed || QualifiesHere(window)) {
        RemoveWithInner(window);
        FocusLatest();
    }
}

void FocusHistory::FocusLatest()
{
    while (!m_entries.empty()) {
        QPointer<QWidget>& latest = m_entries.back();
        if (IsLiveVisible(latest)) {
            // With ConnectFocusHistory active, this focus change comes back to Push, which finds
            // the window already last and leaves the list as it is.
            latest->setFocus(Qt::OtherFocusReason);
            if (QWidget* top = latest->window())
                top->activateWindow();
            return;
        }
        // Dead or hidden: dropped, and the next older one is tried.
        const QWidget* gone = latest.data();
        // gone is copied before the pop because latest refers into the node that pop_back
        // destroys. Each round shortens the list, so the loop ends; an emptied list leaves the
        // focus where it is.
        m_entries.pop_back();
        if (gone != nullptr)
            RemoveAll(gone);
    }
}

QWidget* FocusHistory::GetPrevFocus(QWidget* window) const
{
    auto at = m_entries.rbegin();
    if (window != nullptr && QualifiesHere(window)) {
        at = std::find_if(m_entries.rbegin(), m_entries.rend(),
                          [window](const QPointer<QWidget>& entry) { return entry.data() == window; });
        if (at == m_entries.rend())
            return nullptr;
        // Steps past the window itself to the next older entry: with A, B, C listed, C gives B,
        // and A gives null.
        ++at;
    }
    for (; at != m_entries.rend(); ++at) {
        if (!at->isNull())
            return at->data();
    }
    return nullptr;
}

void FocusHistory::SaveLastFocusId(CVRKPRegistry& registry) const
{
    if (!registry.CreateKey(kLastFocusKey))
        return;
    // A dialog outside any bar also ends up as 0, because ControlIdOf finds no bar for it.
    // FocusBarWithId refuses 0, so such a run restores nothing.
    const bool live = !m_entries.empty() && IsLiveVisible(m_entries.back());
    registry.Write(kLastFocusValue, static_cast<std::int32_t>(live ? ControlIdOf(m_entries.back().data()) : 0));
}

void FocusHistory::SaveLastFocusId() const
{
    CVRKPRegistrySP holder;
    SaveLastFocusId(holder.Create(false, false));
}

int FocusHistory::LoadLastFocusId(CVRKPRegistry& registry)
{
    std::int32_t id = 0;
    if (!registry.Open(kLastFocusKey) || !registry.Read(kLastFocusValue, id))
        return 0;
    return id;
}

int FocusHistory::LoadLastFocusId()
{
    CVRKPRegistrySP holder;
    return LoadLastFocusId(holder.Create(false, true));
}

std::list<QWidget*> FocusHistory::Entries() const
{
    // Dead entries are not filtered out; they appear as null pointers.
    std::list<QWidget*> out;
    for (const QPointer<QWidget>& entry : m_entries)
        out.push_back(entry.data());
    return out;
}

QMetaObject::Connection ConnectFocusHistory(FocusHistory& history)
{
    // The lambda holds a reference to history and no context object, so destroying the history
    // does not end the connection. A null now, as when the application loses the focus, leaves the
    // list unchanged.
    return QObject::connect(qApp, &QApplication::focusChanged, [&history](QWidget*, QWidget* now) {
        if (now != nullptr)
            history.Push(now);
    });
}

bool FocusBarWithId(QWidget* mainWindow, int controlId)
{
    if (mainWindow == nullptr || controlId == 0)
        return false;
    for (CKORVUDockingControlBar* bar : mainWindow->findChildren<CKORVUDockingControlBar*>()) {
        if (bar->GetDlgCtrlID() == controlId) {
            // A bar shown as a tab lends its contents to the tab's page and stays hidden: the
            // page takes the focus, and the bar is never shown beside its own tab.
            for (QWidget* page : mainWindow->findChildren<QWidget*>()) {
                if (TabbedBarOfPage(page) != bar)
                    continue;
                // QTabWidget keeps its pages in an inner stacked widget, so the tab widget is not
                // the page's direct parent and has to be searched for upwards. Only the nearest
                // one is switched.
                for (QWidget* up = page->parentWidget(); up != nullptr; up = up->parentWidget())
                    if (auto* tabs = qobject_cast<QTabWidget*>(up)) {
                        if (tabs->indexOf(page) >= 0)
                            tabs->setCurrentWidget(page);
                        break;
                    }
                // Comes after the tab switch because a page that is not current is hidden and
                // cannot take the focus yet.
                page->setFocus(Qt::OtherFocusReason);
                return true;
            }
            bar->show();
            bar->raise();
            bar->setFocus(Qt::OtherFocusReason);
            return true;
        }
    }
    return false;
}

void FocusGridSelection(CKORVUGridCtrl* grid)
{
    if (grid == nullptr)
        return;
    grid->AdjustLayout();
    QAbstractItemModel* model = grid->model();
    if (model != nullptr && model->rowCount() > 0 && model->columnCount() > 0) {
        const QModelIndex first = model->index(0, 0);
        grid->setCurrentIndex(first);
        // Selects the whole first row and clears the rest, whatever selection setCurrentIndex made
        // under the grid's selection mode. An empty model skips this, but the grid still gets the
        // focus.
        if (QItemSelectionModel* selection = grid->selectionModel())
            selection->select(first, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    // The cells are painted on the viewport, so the repaint is requested there and not on the grid
    // itself.
    grid->viewport()->update();
    grid->setFocus(Qt::OtherFocusReason);
}

}  // namespace VRK::UI
