#pragma once
// The command ids of the main frame's menus, tool bars and status panes, one name each.
// The menu bar's definition table, the frame's command table and the bars use these names;
// the contract selector's own plug-in message codes live with the selector.

#include "ui/menubar/command_visibility.h"
#include "ui/menubar/menu_bar_layout.h"

namespace VRK::KORV::Cmd {

// ---- "&File"
inline constexpr int kFileNew = 57600;
inline constexpr int kLogIn = VRK::UI::kVisibleLogIn;
inline constexpr int kLogOut = VRK::UI::kVisibleLogOut;
inline constexpr int kChange2FAPassword = VRK::UI::kVisibleChange2FAPassword;
inline constexpr int kWorkspaceSave = VRK::UI::kVisibleWorkspaceSave;
inline constexpr int kExit = VRK::UI::kVisibleExit;

// ---- "&Tools"
inline constexpr int kSettings = 32919;
inline constexpr int kApplicationTheme = 32920;
inline constexpr int kApplicationThemeApp = 131;  // the application object's variant
inline constexpr int kLockWorkstation = 32936;
inline constexpr int kPluginManager = 34134;
inline constexpr int kShortcutMapper = 35034;
inline constexpr int kMessageLog = 35041;
inline constexpr int kAccessProperty = 35044;
inline constexpr int kGlobalProperty = 35037;
inline constexpr int kCertificateView = 34018;
inline constexpr int kCustomize = 35000;

// ---- trading tools
inline constexpr int kBroadcast = 33110;
inline constexpr int kBonusSplit = 35063;
inline constexpr int kNotification = 35068;
inline constexpr int kErrorReport = 35077;  // the status pane
inline constexpr int kDteCalculation = 35086;
inline constexpr int kCurrency = 35088;
inline constexpr int kInterestRate = 35082;
inline constexpr int kLocalTrade = 35052;
inline constexpr int kChat = 35040;
inline constexpr int kInsertScript = 538;

// ---- "&Help"
inline constexpr int kAbout = 57664;
inline constexpr int kBrokerInfo = 35043;
inline constexpr int kUserPreference = 35087;

// ---- "&Window": the document tab groups
inline constexpr int kNewVerticalTabGroup = 32965;
inline constexpr int kNewHorizontalTabGroup = 32966;
inline constexpr int kMoveToNextTabGroup = 32969;
inline constexpr int kMoveToPreviousTabGroup = 32967;
inline constexpr int kTabbedDocument = 32976;
inline constexpr int kTabMenuCancel = 32968;
inline constexpr int kCopy = 57634;

// ---- menu-bar buttons: the order buttons and the figures
inline constexpr int kCancelAll = VRK::UI::kCornerCancelAll;
inline constexpr int kStopAll = VRK::UI::kCornerStopAll;
inline constexpr int kRefreshUseBalance = VRK::UI::kCornerRefresh;
inline constexpr int kButtonUseBalance = VRK::UI::kCornerUseBalance;
inline constexpr int kButtonNetQty = VRK::UI::kCornerNetQty;
inline constexpr int kButtonTotalSellQty = VRK::UI::kCornerTotalSellQty;
inline constexpr int kButtonTotalBuyQty = VRK::UI::kCornerTotalBuyQty;
inline constexpr int kButtonM2M = VRK::UI::kCornerM2M;

// ---- status panes
inline constexpr int ID_INDICATOR_ACCESS = 107;
inline constexpr int ID_INDICATOR_BROADCAST = 108;
inline constexpr int kPaneStatus = 109;
inline constexpr int kPaneSpare = 105;

// ---- "Custom": the contract selector's eight boxes (34144 is not used)
inline constexpr int kSelectorExchange = 34142;
inline constexpr int kSelectorSymbol = 34143;
inline constexpr int kSelectorExpiry = 34145;
inline constexpr int kSelectorSecurityID = 34146;
inline constexpr int kSelectorStrikePrice = 34147;
inline constexpr int kSelectorSecurityType = 34148;
inline constexpr int kSelectorOptionType = 34149;
inline constexpr int kSelectorScriptName = 34150;
inline constexpr int kSelectorFirst = 34142;
inline constexpr int kSelectorLast = 34150;

// ---- commands plug-ins register: always enabled, routed to the plug-in host
inline constexpr int kPluginCommandFirst = 26500;
inline constexpr int kPluginCommandLast = 27000;

// ---- bars
inline constexpr int kMenuBar = 59398;

inline constexpr bool IsSelectorBox(int id) { return id >= kSelectorFirst && id <= kSelectorLast && id != 34144; }
inline constexpr bool IsPluginCommand(int id) { return id >= kPluginCommandFirst && id <= kPluginCommandLast; }

}  // namespace VRK::KORV::Cmd
