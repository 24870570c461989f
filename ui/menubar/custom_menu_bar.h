#pragma once
// The main window's menu bar: its menus built from a definition table, the plug-ins' menus
// merged in front of "&Help", the order and figure buttons at its right end, the saved
// menu's reading and the File-menu visibility flags it sets.

#include <QMenuBar>
#include <QPointer>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ui/menubar/command_visibility.h"
#include "ui/menubar/menu_bar_layout.h"
#include "ui/menubar/menu_definition.h"
#include "ui/xml/xml_settings.h"

class QMenu;
class QToolBar;
class QAction;

namespace VRK::UI {

// '&'-free ordinal comparison of two captions: "&Tools" and "Tools" are one menu.
bool MenuCaptionLess(const std::string& left, const std::string& right);
std::string RemoveAmpersands(const std::string& text);

// What LoadSavedMenu made of one saved button (kept for the reset that follows and tests).
struct SavedMenuButton {
    int id = 0;
    std::string text;
    std::string baseClass;
    bool separatorBefore = false;
};

// Thread: UI only; calls from another thread are queued to the UI thread. No lock.
class CCustomMenuBar : public QMenuBar {
    Q_OBJECT
public:
    explicit CCustomMenuBar(QWidget* parent = nullptr);
    ~CCustomMenuBar() override;

    // The bar's original menus; RestoreOriginalstate rebuilds the bar from them.
    void SetDefaultMenu(std::vector<MenuDef> menus);
    void RestoreOriginalstate();

    // Appends one item; a backslash in the text names sub-menus, made or reused by caption.
    static bool AddMenuItemPath(QMenu* menu, const std::string& text, int id);

    // Merges the plug-ins' menu commands in front of "&Help".
    void BuildPluginsMenu(const PluginCommandTable& table);
    // The same merge for the host's menu map, which the call empties. From another thread
    // the map is moved into a call queued to the UI thread.
    void BuildHelpMenu(PluginMenuMap& map);
    // The drop-down buttons' captions, '&' removed, in bar order.
    void CollectMenuButtons(std::vector<std::string>& names) const;

    // Reads <folder>/SaveMenu/SaveMenu.xml into the bar's store; true when "ToolBarMenu"
    // existed and no entry stopped the load.
    bool LoadSavedMenu(const std::string& appFolder);
    const std::vector<SavedMenuButton>& LastSavedButtons() const { return m_savedButtons; }
    // Which of the five File commands the saved menu keeps.
    CommandVisibility& Visibility() { return m_visibility; }
    const CommandVisibility& Visibility() const { return m_visibility; }
    CKORVPXMLSettings& SavedMenuStore() { return m_store; }

    // Accelerators: command id -> key sequence, applied to every action of that id.
    void SetAccelerators(std::map<int, std::string> accelerators);
    void RebuildAccelerators();

    // The right-hand bar with the order and figure buttons. The frame adds QToolButtons
    // (property "command") and separators to it; AdjustLocations places them.
    QToolBar* CornerBar() const { return m_corner; }
    void AdjustLayout();
    void AdjustLocations();
    // Text labels under images on the corner's buttons.
    void SetTextLabels(bool on) { m_textLabels = on; }

    // A drop-down button (top-level menu action) by caption, or null.
    QAction* FindMenuButton(const std::string& caption) const;
    QAction* FindCommand(int id) const;

    // The frame re-adds its order and figure buttons after a merge.
    std::function<void()> OnAddOrderButtons;

signals:
    // A menu item or an accelerator: the command id for the frame's router.
    void commandTriggered(int id);
    // A menu is about to show: the frame's update rules run over its items.
    void menuAboutToShow(QMenu* menu);
    // The saved menu's load rebuilt the bar from its own menus (the owner's menu reset):
    // what the owner hides on the bar is to be hidden again.
    void menuReset();

protected:
    // Buttons the frame adds to the corner bar are placed once the adding is done.
    bool eventFilter(QObject* watched, QEvent* event) override;
    // The figures are placed again for the width the menus leave them.
    void resizeEvent(QResizeEvent* event) override;

private:
    QMenu* MakeMenu(const std::string& caption, const std::vector<MenuItemDef>& items);
    void AddItems(QMenu* menu, const std::vector<MenuItemDef>& items);
    void WireMenu(QMenu* menu);
    void Merge(std::map<std::string, std::map<int, std::string>>& collected, bool helpMap);
    void AfterMerge();
    // What the visible menus need of the bar's width.
    int MenusWidth() const;

    std::vector<MenuDef> m_default;
    std::map<int, std::string> m_accelerators;
    std::vector<SavedMenuButton> m_savedButtons;
    CommandVisibility m_visibility;
    CKORVPXMLSettings m_store;
    QToolBar* m_corner = nullptr;
    QWidget* m_panel = nullptr;
    bool m_textLabels = false;
    bool m_placePending = false;
    bool m_inResize = false;  // the bar lays itself out after its corner is fitted
};

}  // namespace VRK::UI
