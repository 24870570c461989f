#include "app/globals_init.h"

namespace VRK::KORV {

bool RunStartup(IStartupSteps& s)
{
    s.FirstSettingsValues();
    s.SettingsKeyText();
    s.Members();
    if (!s.SelfUpdate())
        return false;
    s.FirstLogin();
    if (!s.SingleInstance())
        return false;
    s.CrashHandlers();
    s.ResetPointers();
    s.PacketKey();
    s.SettingsKey();
    s.PlainMembers();
    s.StoreNamesAndThemes();
    s.Categories();
    s.LoginFlags();
    s.ConfigDefaults();
    s.MoreMembers();
    s.OpenProfileStores();
    s.LastMembers();
    return true;
}

void RunGlobalsExit(IGlobalsExitSteps& s)
{
    s.ReleaseLock();
    s.DeleteLiveObjects();
    s.DestroyMembers();
}

}  // namespace VRK::KORV
