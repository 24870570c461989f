#pragma once
// A menu bar written down as data: what the bar is rebuilt from when it returns to its
// original state, and what plug-ins hand the bar to merge.

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace VRK::UI {

// One item: a command (id not 0), a separator (empty text), or a pop-up with items.
struct MenuItemDef {
    MenuItemDef() = default;
    MenuItemDef(std::string text_, int id_, std::string shortcut_ = {})
        : text(std::move(text_)), id(id_), shortcut(std::move(shortcut_))
    {}
    MenuItemDef(std::string text_, std::vector<MenuItemDef> items_) : text(std::move(text_)), items(std::move(items_))
    {}

    std::string text;
    int id = 0;
    std::string shortcut;  // the accelerator, in QKeySequence's portable text; empty: none
    std::vector<MenuItemDef> items;
};

struct MenuDef {
    std::string caption;
    std::vector<MenuItemDef> items;
};

// One command a plug-in registered (message 30005): its menu, caption and whether menus show it.
struct PluginMenuCommand {
    int id = 0;
    std::string menuName;
    std::string caption;
    bool showInMenu = true;
};
// A plug-in's groups, each a list of commands; the table lists the plug-ins in order.
using PluginCommandGroup = std::vector<PluginMenuCommand>;
using PluginCommandTable = std::vector<std::vector<PluginCommandGroup>>;

// The host's menu map from plug-in messages 32077: menu name -> item text -> command ids.
using PluginMenuMap = std::map<std::string, std::map<std::string, std::vector<int>>>;

}  // namespace VRK::UI
