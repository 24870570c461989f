#pragma once
// The plug-ins' menus as the menu bar merges them: the host's command table (message 30005,
// numbered by RegisterCommands) and its menu map (messages 32077, numbered by
// UpdateAccelerators), each copied out of the host's tables into the bar's plain form.

#include <functional>
#include <string>
#include <vector>

#include "plugins/plugin_dispatch_services.h"
#include "settings/shortcut_commands.h"
#include "ui/menubar/menu_definition.h"

namespace VRK::Plugins {
class CPluginHost;
}

namespace VRK::KORV {

// Each plug-in (by module), its one group of entries in registration order; an entry marked
// hidden stays out of the menus. Takes the host's table lock for reading. Any thread.
VRK::UI::PluginCommandTable PluginCommandTableOf(const VRK::Plugins::CPluginHost& host);

// Menu name -> item text -> the items' command ids.
VRK::UI::PluginMenuMap PluginMenuMapOf(const VRK::Plugins::HostMenuMap& items);

// The host's command table as the shortcut mapper reads it: every registered command with
// its id and registered key, in the table's order. Takes the host's table lock for reading.
std::vector<VRK::Settings::ShortcutCommand> ShortcutCommandsOf(const VRK::Plugins::CPluginHost& host);

// The mapper's command table over the running host and the frame's menu bar.
// Thread: the UI thread.
class CHostShortcutCommands final : public VRK::Settings::IShortcutCommandTable {
public:
    CHostShortcutCommands(const VRK::Plugins::CPluginHost& host, std::function<std::vector<std::string>()> barCaptions)
        : m_host(host), m_barCaptions(std::move(barCaptions))
    {}
    std::vector<VRK::Settings::ShortcutCommand> Commands() const override { return ShortcutCommandsOf(m_host); }
    std::vector<std::string> MenuBarCaptions() const override
    {
        return m_barCaptions ? m_barCaptions() : std::vector<std::string>{};
    }

private:
    const VRK::Plugins::CPluginHost& m_host;
    std::function<std::vector<std::string>()> m_barCaptions;
};

}  // namespace VRK::KORV
