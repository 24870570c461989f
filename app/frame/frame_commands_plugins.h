#pragma once
// The plug-ins' menus as the menu bar merges them: the host's command table (message 30005,
// numbered by RegisterCommands) and its menu map (messages 32077, numbered by
// UpdateAccelerators), each copied out of the host's tables into the bar's plain form.

#include "plugins/plugin_dispatch_services.h"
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

}  // namespace VRK::KORV
