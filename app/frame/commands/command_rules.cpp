#include "app/frame/commands/command_rules.h"

#include "app/frame/commands/command_ids.h"

namespace VRK::KORV {

CommandUpdate CommandRules::Update(int id, const CommandUpdateContext& c)
{
    CommandUpdate u;
    u.hasRule = true;
    // Removal is for our menus only; a tool bar's button keeps its place and takes the enabling.
    const auto removeWhen = [&](bool condition) { u.remove = c.classicMenu && condition; };
    switch (id) {
    case Cmd::kLogIn:
        removeWhen(!c.visibility.LogIn);
        u.enabled = !c.loggedIn;
        break;
    case Cmd::kLogOut:
        removeWhen(!c.visibility.LogOut);
        u.enabled = c.loggedIn;
        break;
    case Cmd::kChange2FAPassword:
        // No handler anywhere: the item would only ever show an empty line.
        removeWhen(true);
        u.enabled = false;
        break;
    case Cmd::kWorkspaceSave:
        removeWhen(!c.visibility.WorkspaceSave);
        break;
    case Cmd::kExit:
        removeWhen(!c.visibility.Exit);
        break;
    case Cmd::kSettings:
        // Always shown: it is the only way to the settings sheet.
        break;
    case Cmd::kShortcutMapper:
    case Cmd::kMessageLog:
        u.enabled = c.loggedIn;
        break;
    case Cmd::kAccessProperty:
        removeWhen(c.loginId != "ADMIN");
        break;
    case Cmd::kNotification:
        removeWhen(c.userType != 14);
        break;
    case Cmd::kCertificateView:
        removeWhen(!c.peerCertificate);
        break;
    case Cmd::kTabbedDocument:
        // The mark is the area's state: ticked while the pages show as tabs.
        u.checkable = true;
        u.checked = c.tabbedDocuments;
        break;
    case Cmd::kPaneSpare:
        u.enabled = false;
        break;
    case Cmd::kGlobalProperty:
    case Cmd::kBonusSplit:
    case Cmd::kDteCalculation:
    case Cmd::kUserPreference:
    case Cmd::kBrokerInfo:
        break;
    default:
        if (Cmd::IsPluginCommand(id))
            break;
        u.hasRule = false;
        break;
    }
    return u;
}

}  // namespace VRK::KORV
