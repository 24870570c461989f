// The main menu: what the menu bar is built from and returns to.
#include "app/frame/commands/command_ids.h"
#include "app/frame/commands/frame_commands.h"

namespace VRK::KORV {

std::vector<VRK::UI::MenuDef> FrameMenuDefinition()
{
    using Item = VRK::UI::MenuItemDef;
    const Item separator{};
    return {
        {"&File",
         {
             Item{"&New", Cmd::kFileNew, "Ctrl+N"},
             separator,
             Item{"Log In", Cmd::kLogIn},
             Item{"Log Out", Cmd::kLogOut},
             Item{"Change 2FAPassword", Cmd::kChange2FAPassword},
             separator,
             Item{"Workspace &Save", Cmd::kWorkspaceSave},
             separator,
             Item{"Exit", Cmd::kExit},
         }},
        {"&Trade",
         {
             Item{"Insert Script", Cmd::kInsertScript},
             Item{"&Local Trade", Cmd::kLocalTrade},
             Item{"Bonus/Split", Cmd::kBonusSplit},
             Item{"DTE Calculation", Cmd::kDteCalculation},
             Item{"Interest Rate", Cmd::kInterestRate},
             Item{"Currency", Cmd::kCurrency},
             separator,
             Item{"CancelAll", Cmd::kCancelAll},
             Item{"Stop all strategies", Cmd::kStopAll},
         }},
        {"&Tools",
         {
             Item{"Settings", Cmd::kSettings},
             Item{"Application Theme", Cmd::kApplicationTheme},
             Item{"Shortcut Mapper", Cmd::kShortcutMapper},
             Item{"Customize toolbars and menus.", Cmd::kCustomize},
             separator,
             Item{"Global Property", Cmd::kGlobalProperty},
             Item{"AccessProperty", Cmd::kAccessProperty},
             Item{"PluginManager", Cmd::kPluginManager},
             separator,
             Item{"Lock Workstation", Cmd::kLockWorkstation},
             Item{"Message Log", Cmd::kMessageLog},
             Item{"Certificate View", Cmd::kCertificateView},
         }},
        {"&View",
         {
             Item{"BroadCast", Cmd::kBroadcast},
             Item{"Notification", Cmd::kNotification},
             Item{"Chat", Cmd::kChat},
         }},
        {"Custom",
         {
             Item{"Exchange", Cmd::kSelectorExchange},
             Item{"Security Type", Cmd::kSelectorSecurityType},
             Item{"Symbol", Cmd::kSelectorSymbol},
             Item{"Expiry", Cmd::kSelectorExpiry},
             Item{"Option Type", Cmd::kSelectorOptionType},
             Item{"Strike Price", Cmd::kSelectorStrikePrice},
             Item{"SecurityID", Cmd::kSelectorSecurityID},
             Item{"ScriptName", Cmd::kSelectorScriptName},
         }},
        {"&Window",
         {
             Item{"New &Vertical Tab Group", Cmd::kNewVerticalTabGroup},
             Item{"New &Horizontal Tab Group", Cmd::kNewHorizontalTabGroup},
             Item{"Move to Ne&xt Tab Group", Cmd::kMoveToNextTabGroup},
             Item{"Move to P&revious Tab Group", Cmd::kMoveToPreviousTabGroup},
             separator,
             Item{"&Tabbed Document", Cmd::kTabbedDocument},
         }},
        {"&Help",
         {
             Item{"Broker Info", Cmd::kBrokerInfo},
             // The notification preferences have no tool bar of their own to stand on.
             Item{"User Preference", Cmd::kUserPreference},
             Item{"&About Us", Cmd::kAbout},
         }},
    };
}

std::map<int, std::string> FrameAccelerators()
{
    std::map<int, std::string> keys;
    for (const VRK::UI::MenuDef& menu : FrameMenuDefinition()) {
        for (const VRK::UI::MenuItemDef& item : menu.items) {
            if (item.id != 0 && !item.shortcut.empty())
                keys[item.id] = item.shortcut;
        }
    }
    return keys;
}

}  // namespace VRK::KORV
