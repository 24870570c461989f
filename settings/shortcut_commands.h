#pragma once
// The shortcut mapper's command list: every menu command the plug-ins registered, grouped by
// the menu-bar position of its menu, with the key texts of each command, and the first
// ("Default") records seeded from it when no scheme has any.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/records/shortcut_file.h"
#include "plugins/plugin_host_services.h"

namespace VRK::Settings {

using VRK::KORV::ShortcutKeyBytes;

// One registered plug-in menu command as the mapper reads it.
struct ShortcutCommand {
    std::string ItemName;  // the key of its saved shortcuts
    std::string MenuName;  // as registered
    std::uint16_t CommandId = 0;
    ShortcutKeyBytes Default = {};  // the key it registered: Ctrl, Alt, Shift, virtual key
};

// What the mapper reads of the plug-in host and the menu bar. Thread: the UI thread.
class IShortcutCommandTable {
public:
    virtual ~IShortcutCommandTable() = default;
    // The host's command table, in its order.
    virtual std::vector<ShortcutCommand> Commands() const = 0;
    // The captions of the menu bar's buttons, in bar order.
    virtual std::vector<std::string> MenuBarCaptions() const = 0;
};

// The accelerator row (flags with the virtual-key flag, key, command) of a key.
VRK::Plugins::AcceleratorRow AcceleratorOf(const ShortcutKeyBytes& key, std::uint16_t commandId);
// The key bytes of an accelerator row.
ShortcutKeyBytes KeyBytesOf(const VRK::Plugins::AcceleratorRow& row);
// The text the user reads for a key ("Ctrl+N"); "" for no key (virtual key 0).
std::string ShortcutKeyText(const ShortcutKeyBytes& key);
// A menu name without its "&"s; "Plugins" for an empty result.
std::string MenuCaptionOf(const std::string& menuName);
// The group caption: without "&"s when the name begins with one, "Plugins" when empty.
std::string GroupCaptionOf(const std::string& menuName);

// One row of the command grid: a group (a menu) or a command under it.
struct ShortcutGridRow {
    bool Group = false;
    std::string Name;  // the group caption, or the command's item name
    std::string Keys;  // the command's key texts joined by ", "
    std::string Menu;  // the command's group caption
    std::uint16_t CommandId = 0;
    int Parent = -1;  // the group row of a command row
};

// The grid's rows and the menu of each command. Thread: the UI thread.
class CShortcutCommandList {
public:
    // Builds the rows from the table: groups by menu-bar position (menus not on the bar
    // last, in one group), commands by item name (a later one of the same name replaces the
    // earlier). Counts every listed command in the tables' RecordCounter; when no scheme has
    // active records, seeds one record per command into the current scheme and writes it.
    void Fill(const IShortcutCommandTable& table, VRK::KORV::CShortcutTables& tables, VRK::KORV::CShortCutFile* store);

    std::vector<ShortcutGridRow>& Rows() { return m_rows; }
    const std::vector<ShortcutGridRow>& Rows() const { return m_rows; }
    // Group caption -> sequence number -> command item name.
    const std::map<std::string, std::map<int, std::string>>& MenuCommandMap() const { return m_menuCommands; }
    // The first group, in name order, that lists the command; "" when none does.
    std::string GroupOfCommand(const std::string& command) const;
    // The row of a command by item name; -1 when it is not listed.
    int RowOfCommand(const std::string& command) const;
    // The table's command of that item name (its first entry), or null.
    const ShortcutCommand* Command(const std::string& itemName) const;
    const std::vector<ShortcutCommand>& Commands() const { return m_commands; }

private:
    std::vector<ShortcutGridRow> m_rows;
    std::map<std::string, std::map<int, std::string>> m_menuCommands;
    std::vector<ShortcutCommand> m_commands;
};

}  // namespace VRK::Settings
