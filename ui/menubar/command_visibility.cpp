/*
 * Keeps one flag for each of five menu commands and looks it up by command id. Marking can only
 * switch a flag on, so marks from several buttons add up in any order.
 */
#include "ui/menubar/command_visibility.h"

namespace VRK::UI {

void CommandVisibility::SetAllCommandVisibility() { LogIn = LogOut = Change2FAPassword = WorkspaceSave = Exit = true; }

void CommandVisibility::MarkCommandVisible(int id)
{
    switch (id) {
    case kVisibleLogIn:
        LogIn = true;
        break;
    case kVisibleLogOut:
        LogOut = true;
        break;
    case kVisibleChange2FAPassword:
        Change2FAPassword = true;
        break;
    case kVisibleWorkspaceSave:
        WorkspaceSave = true;
        break;
    case kVisibleExit:
        Exit = true;
        break;
    default:
        break;
    }
}

bool CommandVisibility::IsVisible(int id) const
{
    switch (id) {
    case kVisibleLogIn:
        return LogIn;
    case kVisibleLogOut:
        return LogOut;
    case kVisibleChange2FAPassword:
        return Change2FAPassword;
    case kVisibleWorkspaceSave:
        return WorkspaceSave;
    case kVisibleExit:
        return Exit;
    default:
        // An id outside the five has no flag that could hide it, so it counts as visible.
        return true;
    }
}

}  // namespace VRK::UI
