#pragma once
// The centre of the main frame: the documents' tab groups, a splitter of tab windows side by
// side (vertical groups) or one above the other (horizontal groups). Docking panes show
// here as tabbed documents: the pane's content moves into a tab page and back. Tabs move to
// the next or previous group, to a new group, or are dragged to another group; their
// colours are stored or automatic; the tab menus offer what the tab's place allows.

#include <QColor>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QSplitter>
#include <QString>
#include <functional>
#include <string>
#include <vector>

#include "ui/docking/dock_records.h"

class QDockWidget;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QTabWidget;

namespace VRK::UI {
class CVRKPTabWndXML;
}

namespace VRK::KORV {

// Commands of the tab menus.
inline constexpr int kCommandFileSave = 57603;
inline constexpr int kCommandFileClose = 57602;
inline constexpr int kCommandNewVerticalTabGroup = 32965;
inline constexpr int kCommandNewHorizontalTabGroup = 32966;
inline constexpr int kCommandMovePreviousTabGroup = 32967;
inline constexpr int kCommandMoveNextTabGroup = 32969;
inline constexpr int kCommandTabbedDocument = 32976;
inline constexpr int kCommandTabCancel = 2;
// The allowed-item bits of the tab menus.
inline constexpr int kTabMenuNewVertical = 0x1;
inline constexpr int kTabMenuNewHorizontal = 0x2;
inline constexpr int kTabMenuMovePrevious = 0x4;
inline constexpr int kTabMenuMoveNext = 0x8;
inline constexpr int kTabMenuTabbedDocument = 0x10;

struct TabMenuItem {
    int id = 0;  // 0: a separator
    std::string text;
    bool operator==(const TabMenuItem&) const = default;
};
// Menu 177 (a tab's menu) or 178 (after a tab was dragged; it ends with "&Cancel"), less
// the items the bits do not allow; no separator is left at either end or doubled.
std::vector<TabMenuItem> TabMenuItems(bool dropMenu, int allowedItems);
// What a tab at its place may do: new groups only along the groups' direction and only
// from a group with another tab, moves only to a group that is there, "Tabbed Document"
// only for a pane's tab.
int AllowedTabMenuItems(int groupIndex, int groupCount, int tabsInGroup, bool verticalGroups, bool showsPane);

// What the close button of a tab does: a document's tab does not close; a pane's tab closes
// unless the pane closed itself.
enum class TabCloseAction { Ignore, ClosePaneTab, Handled };
TabCloseAction DecideTabClose(bool showsPane, bool paneHandledClose);

// Where the sub-window at `index` of `count` stands when "Tabbed Document" is off, in an
// area of that size: cascaded from the top left, each wholly inside the area.
struct SubWindowPlace {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const SubWindowPlace&) const = default;
};
SubWindowPlace PlaceSubWindow(int index, int count, int areaWidth, int areaHeight);

// What the area tells the frame's layout once its dock manager stands. Thread: UI.
class ITabGroupAreaOwner {
public:
    virtual ~ITabGroupAreaOwner() = default;
    // A pane shown as a tabbed document (true) or back (false).
    virtual void OnPaneTabbed(QDockWidget* pane, bool tabbed) = 0;
    // Commands of the tab menus the frame runs (Save, Close) on that tab's page.
    virtual void OnFrameCommand(int id, QWidget* page) = 0;
};

// Thread: UI.
class CTabGroupArea : public QSplitter {
    Q_OBJECT
public:
    explicit CTabGroupArea(QWidget* parent = nullptr);

    // Adds the page to the current group and makes it current.
    void AddPage(QWidget* page, const QString& title);
    void SetPageTitle(QWidget* page, const QString& title);
    // Moves the page into a new group beside the others; false when it is alone in its
    // group or the groups run the other way.
    bool MoveToNewGroup(QWidget* page, bool verticalGroups = true);
    bool MoveToNeighbourGroup(QWidget* page, bool next);
    // Moves the page to the group (at index, -1: the end) and makes it current there.
    bool MoveTab(QWidget* page, VRK::UI::CVRKPTabWndXML* to, int index = -1);
    int GroupCount() const;
    int PageCount() const;
    QTabWidget* Group(int index) const;
    VRK::UI::CVRKPTabWndXML* TabWnd(int index) const;
    QTabWidget* GroupOf(QWidget* page) const;
    int IndexOfGroup(const QTabWidget* group) const;
    // The group that last had a tab made current: the one active in the area.
    VRK::UI::CVRKPTabWndXML* ActiveGroup() const { return m_current; }
    void SetActiveGroup(VRK::UI::CVRKPTabWndXML* group) { m_current = group; }
    // Side by side (vertical groups) or one above the other.
    bool VerticalGroups() const { return orientation() == Qt::Horizontal; }

    // A new empty group at the end, and a group removed (its pages stay unowned).
    VRK::UI::CVRKPTabWndXML* CreateTabGroup();
    void DestroyTabGroup(VRK::UI::CVRKPTabWndXML* group);
    // The area with no group but one empty one (before a saved layout is built).
    void RemoveAllPaneTabs();

    // The pane's content in a new tab page of the group (null: the active one); the pane
    // hides. Null when the pane has no content.
    QWidget* ControlBarToTabbedDocument(QDockWidget* pane, VRK::UI::CVRKPTabWndXML* group = nullptr);
    // The content goes back into the pane, the tab goes; float: the pane floats.
    QDockWidget* TabbedDocumentToControlBar(QWidget* page, bool floatPane);
    // The pane a tab page shows, or null for a document.
    static QDockWidget* PaneOf(QWidget* page);
    QWidget* PageOfPane(const QDockWidget* pane) const;

    // The menu of the tab (177) or of a dropped tab (178); the area runs its group
    // commands, the others go to OnFrameCommand.
    QMenu* BuildTabMenu(QWidget* page, bool dropMenu);
    bool OnTabCommand(int id, QWidget* page);
    void OnTabClose(QWidget* page);

    // "Tabbed Document": on, the pages stand in their tab groups; off, each page is an
    // ordinary sub-window inside the area while the groups keep their places for it. Off
    // then on gives the groups back as they were: a page closed meanwhile is gone, one
    // opened meanwhile joins the group it was opened for.
    void SetTabbedDocuments(bool on);
    bool TabbedDocuments() const { return m_tabbed; }
    // The sub-windows' area (null before "Tabbed Document" was first switched off).
    QMdiArea* SubWindowArea() const { return m_subWindows; }
    // A group's tabs as the layout keeps them, shown as tabs or as sub-windows.
    struct TabEntry {
        QWidget* page = nullptr;
        QString title;
        QColor colour;  // invalid: the automatic colour
    };
    std::vector<TabEntry> Tabs(int group) const;
    int CurrentTab(int group) const;
    // The groups' sizes in the splitter, kept while they are hidden.
    QList<int> GroupSizes() const;

    void ApplySwitches(const VRK::UI::DockingSwitches& switches);
    // The picture behind every empty group, now and later (see CVRKPTabWndXML).
    void SetBackgroundPicture(const QImage& picture, std::function<bool()> whiteTransparent);

    // Unset until the frame's dock manager stands: nothing is told, and the frame's tab
    // commands are not taken.
    void SetOwner(ITabGroupAreaOwner* owner) { m_owner = owner; }

private:
    // A page's place while "Tabbed Document" is off, in the groups' order.
    struct Planned {
        QPointer<QWidget> page;
        QPointer<VRK::UI::CVRKPTabWndXML> group;
        QString title;
        QColor colour;
        bool current = false;
    };
    // The page into the group (as its tab, or as a sub-window kept for the group).
    void AddToGroup(VRK::UI::CVRKPTabWndXML* group, QWidget* page, const QString& title);
    void ShowAsSubWindow(QWidget* page, const QString& title, int index, int count);
    QMdiSubWindow* SubWindowOf(const QWidget* page) const;
    // The page's sub-window and place go (the page stays); false when it had none.
    bool ForgetPlanned(QWidget* page);
    void WireGroup(VRK::UI::CVRKPTabWndXML* group);
    void DropEmptyGroup(QTabWidget* group);
    void ClosePaneOfTab(QWidget* page, QDockWidget* pane);
    void OnPageDropped(VRK::UI::CVRKPTabWndXML* group, QWidget* page, const QPoint& globalPos);
    VRK::UI::CVRKPTabWndXML* m_current = nullptr;
    VRK::UI::DockingSwitches m_switches;
    QImage m_picture;
    std::function<bool()> m_whiteTransparent;
    ITabGroupAreaOwner* m_owner = nullptr;
    bool m_tabbed = true;
    QMdiArea* m_subWindows = nullptr;  // the splitter's last widget once made
    std::vector<Planned> m_planned;
    QList<int> m_plannedSizes;
};

}  // namespace VRK::KORV
