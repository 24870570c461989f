#include "app/frame/layout/tab_group_area.h"

#include <QCloseEvent>
#include <QDockWidget>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/docking/tab_wnd.h"
#include "ui/docking_control_bar.h"

namespace VRK::KORV {

using VRK::UI::CKORVMDIChildWnd;
using VRK::UI::CKORVUDockingControlBar;
using VRK::UI::CVRKPTabWndXML;

std::vector<TabMenuItem> TabMenuItems(bool dropMenu, int allowedItems)
{
    struct Entry {
        int id;
        const char* text;
        int bit;  // 0: always there
    };
    static const Entry kMenu177[] = {
        {kCommandFileSave, "&Save", 0},
        {kCommandFileClose, "&Close", 0},
        {kCommandTabbedDocument, "&Tabbed Document", kTabMenuTabbedDocument},
        {0, "", 0},
        {kCommandNewHorizontalTabGroup, "New Hori&zontal Tab Group", kTabMenuNewHorizontal},
        {kCommandNewVerticalTabGroup, "New &Vertical Tab Group", kTabMenuNewVertical},
        {0, "", 0},
        {kCommandMoveNextTabGroup, "Move to Ne&xt Tab Group", kTabMenuMoveNext},
        {kCommandMovePreviousTabGroup, "Move to &Previous Tab Group", kTabMenuMovePrevious},
    };
    static const Entry kMenu178[] = {
        {kCommandNewHorizontalTabGroup, "New Hori&zontal Tab Group", kTabMenuNewHorizontal},
        {kCommandNewVerticalTabGroup, "New &Vertical Tab Group", kTabMenuNewVertical},
        {0, "", 0},
        {kCommandMoveNextTabGroup, "Move to Ne&xt Tab Group", kTabMenuMoveNext},
        {kCommandMovePreviousTabGroup, "Move to &Previous Tab Group", kTabMenuMovePrevious},
        {0, "", 0},
        {kCommandTabCancel, "&Cancel", 0},
    };
    std::vector<TabMenuItem> items;
    auto add = [&](const Entry& entry) {
        if (entry.bit != 0 && (allowedItems & entry.bit) == 0)
            return;
        if (entry.id == 0 && (items.empty() || items.back().id == 0))
            return;
        items.push_back({entry.id, entry.text});
    };
    if (dropMenu) {
        for (const Entry& entry : kMenu178)
            add(entry);
    } else {
        for (const Entry& entry : kMenu177)
            add(entry);
    }
    while (!items.empty() && items.back().id == 0)
        items.pop_back();
    return items;
}

int AllowedTabMenuItems(int groupIndex, int groupCount, int tabsInGroup, bool verticalGroups, bool showsPane)
{
    int bits = 0;
    if (tabsInGroup > 1) {
        if (groupCount <= 1 || verticalGroups)
            bits |= kTabMenuNewVertical;
        if (groupCount <= 1 || !verticalGroups)
            bits |= kTabMenuNewHorizontal;
    }
    if (groupIndex > 0)
        bits |= kTabMenuMovePrevious;
    if (groupIndex + 1 < groupCount)
        bits |= kTabMenuMoveNext;
    if (showsPane)
        bits |= kTabMenuTabbedDocument;
    return bits;
}

SubWindowPlace PlaceSubWindow(int index, int count, int areaWidth, int areaHeight)
{
    // An area not laid out yet is taken at a size every screen has.
    const int width = areaWidth > 0 ? areaWidth : 640;
    const int height = areaHeight > 0 ? areaHeight : 480;
    constexpr int kStep = 28;
    SubWindowPlace place;
    place.width = std::min(width, std::max(width * 3 / 4, std::min(width, 320)));
    place.height = std::min(height, std::max(height * 3 / 4, std::min(height, 200)));
    // Each window a step further down and right; at the area's edge the cascade starts over,
    // so none reaches past the area however many there are.
    const int offset = kStep * std::clamp(index, 0, std::max(0, count - 1));
    place.x = offset % (width - place.width + 1);
    place.y = offset % (height - place.height + 1);
    return place;
}

namespace {

// A page shown as an ordinary sub-window: its close asks what a tab's close asks.
class CPageSubWindow final : public QMdiSubWindow {
public:
    explicit CPageSubWindow(std::function<void()> close) : m_close(std::move(close)) {}

protected:
    void closeEvent(QCloseEvent* event) override
    {
        event->ignore();
        if (m_close)
            m_close();
    }

private:
    std::function<void()> m_close;
};

}  // namespace

TabCloseAction DecideTabClose(bool showsPane, bool paneHandledClose)
{
    if (!showsPane)
        return TabCloseAction::Ignore;
    return paneHandledClose ? TabCloseAction::Handled : TabCloseAction::ClosePaneTab;
}

// ---- the area ------------------------------------------------------------------------------

CTabGroupArea::CTabGroupArea(QWidget* parent) : QSplitter(Qt::Horizontal, parent)
{
    setChildrenCollapsible(false);
    m_current = CreateTabGroup();
}

CVRKPTabWndXML* CTabGroupArea::CreateTabGroup()
{
    auto* group = new CVRKPTabWndXML(this);
    group->setObjectName(QStringLiteral("TabGroup"));
    group->EnableTabSwap(m_switches.tabSwap);
    group->ColourBar()->EnableAutoColor(m_switches.tabColours);
    group->setDocumentMode(m_switches.flatTabs || m_switches.tabStyle == 0);
    group->setTabShape(m_switches.tabStyle == 4 ? QTabWidget::Triangular : QTabWidget::Rounded);
    group->SetBackgroundPicture(m_picture, m_whiteTransparent);
    WireGroup(group);
    // The groups stand before the sub-windows' area, which is the splitter's last widget.
    insertWidget(GroupCount(), group);
    if (!m_tabbed)
        group->hide();
    return group;
}

void CTabGroupArea::WireGroup(CVRKPTabWndXML* group)
{
    connect(group, &QTabWidget::tabCloseRequested, this,
            [this, group](int index) { OnTabClose(group->widget(index)); });
    connect(group, &QTabWidget::currentChanged, this, [this, group](int) {
        if (group->count() > 0)
            m_current = group;
    });
    connect(group, &CVRKPTabWndXML::tabMenuRequested, this, [this, group](int index, const QPoint& pos) {
        QWidget* page = group->widget(index);
        if (QMenu* menu = BuildTabMenu(page, false)) {
            menu->exec(pos);
            menu->deleteLater();
        }
    });
    connect(group, &CVRKPTabWndXML::pageDropped, this,
            [this, group](QWidget* page, const QPoint& pos) { OnPageDropped(group, page, pos); });
}

void CTabGroupArea::DestroyTabGroup(CVRKPTabWndXML* group)
{
    if (group == nullptr || indexOf(group) < 0)
        return;
    if (m_current == group)
        m_current = nullptr;
    group->hide();
    group->setParent(nullptr);
    group->deleteLater();
    if (m_current == nullptr && GroupCount() > 0)
        m_current = TabWnd(0);
}

void CTabGroupArea::DropEmptyGroup(QTabWidget* group)
{
    if (group->count() != 0 || GroupCount() <= 1)
        return;
    DestroyTabGroup(qobject_cast<CVRKPTabWndXML*>(group));
}

void CTabGroupArea::AddPage(QWidget* page, const QString& title)
{
    if (m_current == nullptr)
        m_current = TabWnd(0);
    AddToGroup(m_current, page, title);
}

void CTabGroupArea::AddToGroup(CVRKPTabWndXML* group, QWidget* page, const QString& title)
{
    if (m_tabbed) {
        group->setCurrentIndex(group->addTab(page, title));
        return;
    }
    for (Planned& planned : m_planned)
        if (planned.group == group)
            planned.current = false;
    m_planned.push_back({page, group, title, {}, true});
    ShowAsSubWindow(page, title, static_cast<int>(m_planned.size()) - 1, static_cast<int>(m_planned.size()));
}

int CTabGroupArea::GroupCount() const
{
    const int all = count();
    return m_subWindows != nullptr && indexOf(m_subWindows) >= 0 ? all - 1 : all;
}

std::vector<CTabGroupArea::TabEntry> CTabGroupArea::Tabs(int index) const
{
    std::vector<TabEntry> tabs;
    CVRKPTabWndXML* group = TabWnd(index);
    if (group == nullptr)
        return tabs;
    if (m_tabbed) {
        for (int i = 0; i < group->count(); ++i)
            tabs.push_back({group->widget(i), group->tabText(i), group->StoredTabColour(i)});
        return tabs;
    }
    for (const Planned& planned : m_planned)
        if (planned.group == group && planned.page != nullptr)
            tabs.push_back({planned.page, planned.title, planned.colour});
    return tabs;
}

int CTabGroupArea::CurrentTab(int index) const
{
    CVRKPTabWndXML* group = TabWnd(index);
    if (group == nullptr)
        return -1;
    if (m_tabbed)
        return group->currentIndex();
    int at = 0;
    for (const Planned& planned : m_planned) {
        if (planned.group != group || planned.page == nullptr)
            continue;
        if (planned.current)
            return at;
        ++at;
    }
    return at > 0 ? 0 : -1;
}

QList<int> CTabGroupArea::GroupSizes() const
{
    if (!m_tabbed)
        return m_plannedSizes;
    return sizes().mid(0, GroupCount());
}

QMdiSubWindow* CTabGroupArea::SubWindowOf(const QWidget* page) const
{
    if (m_subWindows == nullptr || page == nullptr)
        return nullptr;
    for (QMdiSubWindow* sub : m_subWindows->subWindowList())
        if (sub->widget() == page)
            return sub;
    return nullptr;
}

void CTabGroupArea::ShowAsSubWindow(QWidget* page, const QString& title, int index, int count)
{
    QPointer<QWidget> watched(page);
    auto* sub = new CPageSubWindow([this, watched] {
        if (watched != nullptr)
            OnTabClose(watched);
    });
    sub->setAttribute(Qt::WA_DeleteOnClose, false);
    sub->setWidget(page);
    sub->setWindowTitle(title);
    m_subWindows->addSubWindow(sub);
    const SubWindowPlace place = PlaceSubWindow(index, count, m_subWindows->viewport()->width(),
                                                m_subWindows->viewport()->height());
    sub->setGeometry(place.x, place.y, place.width, place.height);
    page->show();
    sub->show();
    // A document closed while it is a sub-window takes its window along.
    connect(page, &QObject::destroyed, sub, [sub] { sub->deleteLater(); });
}

bool CTabGroupArea::ForgetPlanned(QWidget* page)
{
    const auto it = std::find_if(m_planned.begin(), m_planned.end(),
                                 [page](const Planned& planned) { return planned.page == page; });
    if (it == m_planned.end())
        return false;
    m_planned.erase(it);
    if (QMdiSubWindow* sub = SubWindowOf(page)) {
        sub->setWidget(nullptr);
        m_subWindows->removeSubWindow(sub);
        sub->deleteLater();
    }
    return true;
}

void CTabGroupArea::SetTabbedDocuments(bool on)
{
    if (on == m_tabbed)
        return;
    // Taking tabs out and putting them back moves the groups' current tabs, and with them
    // the active group: it is what it was before.
    CVRKPTabWndXML* const active = m_current;
    if (!on) {
        m_plannedSizes = sizes().mid(0, GroupCount());
        m_planned.clear();
        for (int g = 0; g < GroupCount(); ++g) {
            CVRKPTabWndXML* group = TabWnd(g);
            QWidget* const current = group->currentWidget();
            while (group->count() > 0) {
                QWidget* page = group->widget(0);
                m_planned.push_back({page, group, group->tabText(0), group->StoredTabColour(0), page == current});
                group->removeTab(0);
            }
            group->hide();
        }
        m_current = active;
        if (m_subWindows == nullptr) {
            m_subWindows = new QMdiArea(this);
            m_subWindows->setObjectName(QStringLiteral("SubWindows"));
            addWidget(m_subWindows);
        }
        m_subWindows->show();
        m_tabbed = false;
        QMdiSubWindow* shown = nullptr;
        const int total = static_cast<int>(m_planned.size());
        for (int i = 0; i < total; ++i) {
            ShowAsSubWindow(m_planned[i].page, m_planned[i].title, i, total);
            if (m_planned[i].current && m_planned[i].group == m_current)
                shown = SubWindowOf(m_planned[i].page);
        }
        if (shown != nullptr)
            m_subWindows->setActiveSubWindow(shown);
        return;
    }
    m_tabbed = true;
    std::vector<Planned> planned = std::move(m_planned);
    m_planned.clear();
    for (const Planned& place : planned) {
        if (place.page == nullptr)
            continue;  // closed while it was a sub-window
        QPointer<QWidget> page = place.page;
        if (QMdiSubWindow* sub = SubWindowOf(page)) {
            sub->setWidget(nullptr);
            m_subWindows->removeSubWindow(sub);
            sub->deleteLater();
        }
        CVRKPTabWndXML* group = place.group != nullptr ? place.group.data() : TabWnd(0);
        const int index = group->addTab(page, place.title);
        group->SetTabColour(index, place.colour);
        if (place.current)
            group->setCurrentIndex(index);
    }
    if (m_subWindows != nullptr)
        m_subWindows->hide();
    for (int g = GroupCount() - 1; g >= 0; --g) {
        CVRKPTabWndXML* group = TabWnd(g);
        group->show();
        DropEmptyGroup(group);
    }
    if (m_plannedSizes.size() == GroupCount()) {
        QList<int> all = m_plannedSizes;
        all.append(0);  // the sub-windows' area, hidden
        setSizes(all);
    }
    m_current = active != nullptr && indexOf(active) >= 0 ? active : TabWnd(0);
}

QTabWidget* CTabGroupArea::Group(int index) const { return qobject_cast<QTabWidget*>(widget(index)); }

CVRKPTabWndXML* CTabGroupArea::TabWnd(int index) const { return qobject_cast<CVRKPTabWndXML*>(widget(index)); }

int CTabGroupArea::IndexOfGroup(const QTabWidget* group) const { return indexOf(const_cast<QTabWidget*>(group)); }

QTabWidget* CTabGroupArea::GroupOf(QWidget* page) const
{
    for (int i = 0; i < GroupCount(); ++i) {
        QTabWidget* group = Group(i);
        if (group != nullptr && group->indexOf(page) >= 0)
            return group;
    }
    return nullptr;
}

int CTabGroupArea::PageCount() const
{
    if (!m_tabbed)
        return static_cast<int>(std::count_if(m_planned.begin(), m_planned.end(),
                                              [](const Planned& planned) { return planned.page != nullptr; }));
    int pages = 0;
    for (int i = 0; i < GroupCount(); ++i)
        pages += Group(i) != nullptr ? Group(i)->count() : 0;
    return pages;
}

void CTabGroupArea::SetPageTitle(QWidget* page, const QString& title)
{
    for (Planned& planned : m_planned) {
        if (planned.page == page) {
            planned.title = title;
            if (QMdiSubWindow* sub = SubWindowOf(page))
                sub->setWindowTitle(title);
        }
    }
    if (QTabWidget* group = GroupOf(page))
        group->setTabText(group->indexOf(page), title);
}

bool CTabGroupArea::MoveTab(QWidget* page, CVRKPTabWndXML* to, int index)
{
    QTabWidget* from = GroupOf(page);
    if (from == nullptr || to == nullptr || indexOf(to) < 0)
        return false;
    const int at = from->indexOf(page);
    const QString title = from->tabText(at);
    const QColor colour = static_cast<CVRKPTabWndXML*>(from)->StoredTabColour(at);
    if (from == to && (index < 0 || index == at))
        return true;
    from->removeTab(at);
    const int placed = to->insertTab(index < 0 ? to->count() : index, page, title);
    to->SetTabColour(placed, colour);  // a tab's colour stays with its tab
    to->setCurrentIndex(placed);
    m_current = to;
    if (from != to)
        DropEmptyGroup(from);
    return true;
}

bool CTabGroupArea::MoveToNewGroup(QWidget* page, bool verticalGroups)
{
    QTabWidget* from = GroupOf(page);
    if (from == nullptr || from->count() < 2)
        return false;
    if (GroupCount() > 1 && VerticalGroups() != verticalGroups)
        return false;
    setOrientation(verticalGroups ? Qt::Horizontal : Qt::Vertical);
    CVRKPTabWndXML* to = CreateTabGroup();
    return MoveTab(page, to);
}

bool CTabGroupArea::MoveToNeighbourGroup(QWidget* page, bool next)
{
    QTabWidget* from = GroupOf(page);
    if (from == nullptr)
        return false;
    const int target = indexOf(from) + (next ? 1 : -1);
    if (target < 0 || target >= GroupCount())
        return false;
    return MoveTab(page, TabWnd(target));
}

void CTabGroupArea::RemoveAllPaneTabs()
{
    SetTabbedDocuments(true);
    for (int g = GroupCount() - 1; g >= 0; --g) {
        QTabWidget* group = Group(g);
        for (int i = group->count() - 1; i >= 0; --i) {
            if (PaneOf(group->widget(i)) != nullptr)
                TabbedDocumentToControlBar(group->widget(i), false);
        }
    }
}

QDockWidget* CTabGroupArea::PaneOf(QWidget* page)
{
    auto* child = qobject_cast<CKORVMDIChildWnd*>(page);
    return child != nullptr ? qobject_cast<QDockWidget*>(child->GetTabbedBar()) : nullptr;
}

QWidget* CTabGroupArea::PageOfPane(const QDockWidget* pane) const
{
    for (int g = 0; g < GroupCount(); ++g) {
        QTabWidget* group = Group(g);
        for (int i = 0; i < group->count(); ++i) {
            if (PaneOf(group->widget(i)) == pane)
                return group->widget(i);
        }
    }
    for (const Planned& planned : m_planned)
        if (planned.page != nullptr && PaneOf(planned.page) == pane)
            return planned.page;
    return nullptr;
}

QWidget* CTabGroupArea::ControlBarToTabbedDocument(QDockWidget* pane, CVRKPTabWndXML* group)
{
    if (pane == nullptr || pane->widget() == nullptr)
        return nullptr;
    if (QWidget* existing = PageOfPane(pane))
        return existing;
    CKORVMDIChildWnd* page = nullptr;
    if (auto* bar = qobject_cast<CKORVUDockingControlBar*>(pane))
        page = bar->OnNewMDITabbedChildWnd();
    if (page == nullptr)
        page = new CKORVMDIChildWnd();
    page->SetTabbedBar(pane);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    QWidget* content = pane->widget();
    layout->addWidget(content);
    content->show();
    if (pane->isFloating())
        pane->setFloating(false);
    pane->hide();
    if (group == nullptr)
        group = m_current != nullptr ? m_current : TabWnd(0);
    AddToGroup(group, page, pane->windowTitle());
    m_current = group;
    if (m_owner != nullptr)
        m_owner->OnPaneTabbed(pane, true);
    return page;
}

QDockWidget* CTabGroupArea::TabbedDocumentToControlBar(QWidget* page, bool floatPane)
{
    QDockWidget* pane = PaneOf(page);
    QTabWidget* group = GroupOf(page);
    if (pane == nullptr)
        return nullptr;
    QLayout* layout = page->layout();
    QWidget* content = layout != nullptr && layout->count() > 0 ? layout->itemAt(0)->widget() : nullptr;
    if (group != nullptr)
        group->removeTab(group->indexOf(page));
    else if (!ForgetPlanned(page))
        return nullptr;
    if (content != nullptr)
        pane->setWidget(content);
    page->deleteLater();
    if (m_owner != nullptr)
        m_owner->OnPaneTabbed(pane, false);
    if (floatPane) {
        pane->setFloating(true);
        pane->show();
    }
    if (group != nullptr)
        DropEmptyGroup(group);
    return pane;
}

void CTabGroupArea::OnTabClose(QWidget* page)
{
    QDockWidget* pane = PaneOf(page);
    if (pane != nullptr && qobject_cast<CKORVUDockingControlBar*>(pane) == nullptr) {
        ClosePaneOfTab(page, pane);
        return;
    }
    bool handled = false;
    if (auto* bar = qobject_cast<CKORVUDockingControlBar*>(pane))
        handled = bar->OnTabCloseButton();
    switch (DecideTabClose(pane != nullptr, handled)) {
    case TabCloseAction::Ignore:
    case TabCloseAction::Handled:
        return;
    case TabCloseAction::ClosePaneTab:
        // The pane keeps its content and stays hidden until it is shown again.
        TabbedDocumentToControlBar(page, false);
        pane->hide();
        return;
    }
}

void CTabGroupArea::ClosePaneOfTab(QWidget* page, QDockWidget* pane)
{
    // A pane the cast does not know (a plug-in's bar) is closed, not hidden: its close event
    // is its one close path, and it may refuse (the tab then stays as it was).
    QPointer<QWidget> tab(page);
    QPointer<QDockWidget> closing(pane);
    if (!pane->close())
        return;
    if (tab == nullptr)
        return;
    if (closing != nullptr) {
        // The content goes back into the closed pane, which keeps or deletes it as it chose.
        TabbedDocumentToControlBar(tab, false);
        return;
    }
    // The pane deleted itself at once: the tab and the content it held go too.
    if (QTabWidget* group = GroupOf(tab)) {
        group->removeTab(group->indexOf(tab));
        tab->deleteLater();
        DropEmptyGroup(group);
    } else if (ForgetPlanned(tab)) {
        tab->deleteLater();
    }
}

QMenu* CTabGroupArea::BuildTabMenu(QWidget* page, bool dropMenu)
{
    QTabWidget* group = GroupOf(page);
    if (group == nullptr)
        return nullptr;
    const int allowed =
        AllowedTabMenuItems(indexOf(group), GroupCount(), group->count(), VerticalGroups(), PaneOf(page) != nullptr);
    auto* menu = new QMenu(this);
    menu->setObjectName(QString::number(dropMenu ? 178 : 177));
    QPointer<QWidget> target(page);
    for (const TabMenuItem& item : TabMenuItems(dropMenu, allowed)) {
        if (item.id == 0) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(QString::fromStdString(item.text));
        action->setData(item.id);
        const int id = item.id;
        connect(action, &QAction::triggered, this, [this, id, target] {
            if (target != nullptr)
                OnTabCommand(id, target);
        });
    }
    return menu;
}

bool CTabGroupArea::OnTabCommand(int id, QWidget* page)
{
    switch (id) {
    case kCommandNewVerticalTabGroup:
        return MoveToNewGroup(page, true);
    case kCommandNewHorizontalTabGroup:
        return MoveToNewGroup(page, false);
    case kCommandMoveNextTabGroup:
        return MoveToNeighbourGroup(page, true);
    case kCommandMovePreviousTabGroup:
        return MoveToNeighbourGroup(page, false);
    case kCommandTabbedDocument:
        return TabbedDocumentToControlBar(page, true) != nullptr;
    case kCommandTabCancel:
        return true;
    default:
        if (m_owner == nullptr)
            return false;
        m_owner->OnFrameCommand(id, page);
        return true;
    }
}

void CTabGroupArea::OnPageDropped(CVRKPTabWndXML* group, QWidget* page, const QPoint& globalPos)
{
    if (GroupOf(page) != group) {
        MoveTab(page, group);
        return;
    }
    // Dropped on its own group: where it goes is asked.
    if (QMenu* menu = BuildTabMenu(page, true)) {
        menu->exec(globalPos);
        menu->deleteLater();
    }
}

void CTabGroupArea::ApplySwitches(const VRK::UI::DockingSwitches& switches)
{
    m_switches = switches;
    for (int i = 0; i < GroupCount(); ++i) {
        CVRKPTabWndXML* group = TabWnd(i);
        if (group == nullptr)
            continue;
        group->EnableTabSwap(switches.tabSwap);
        group->ColourBar()->EnableAutoColor(switches.tabColours);
        group->setDocumentMode(switches.flatTabs || switches.tabStyle == 0);
        group->setTabShape(switches.tabStyle == 4 ? QTabWidget::Triangular : QTabWidget::Rounded);
    }
}

void CTabGroupArea::SetBackgroundPicture(const QImage& picture, std::function<bool()> whiteTransparent)
{
    m_picture = picture;
    m_whiteTransparent = std::move(whiteTransparent);
    for (int i = 0; i < GroupCount(); ++i) {
        if (CVRKPTabWndXML* group = TabWnd(i))
            group->SetBackgroundPicture(m_picture, m_whiteTransparent);
    }
}

}  // namespace VRK::KORV
