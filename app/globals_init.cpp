#include "app/globals_init.h"

namespace VRK::KORV {
namespace {

void Step(const std::function<void()>& hook)
{
    if (hook)
        hook();
}

bool Decide(const std::function<bool()>& hook) { return !hook || hook(); }

}  // namespace

bool RunStartup(const StartupHooks& hooks)
{
    Step(hooks.appSettings);
    Step(hooks.settingsKeyText);
    Step(hooks.members);
    if (!Decide(hooks.selfUpdate))
        return false;
    Step(hooks.firstLogin);
    if (!Decide(hooks.singleInstance))
        return false;
    Step(hooks.crashHandlers);
    Step(hooks.resetPointers);
    Step(hooks.packetKey);
    Step(hooks.settingsKey);
    Step(hooks.plainMembers);
    Step(hooks.storeNamesAndThemes);
    Step(hooks.categories);
    Step(hooks.loginFlags);
    Step(hooks.configDefaults);
    Step(hooks.moreMembers);
    Step(hooks.openProfileStores);
    Step(hooks.lastMembers);
    return true;
}

void RunGlobalsExit(const ExitHooks& hooks)
{
    Step(hooks.releaseLock);
    Step(hooks.deleteLiveObjects);
    Step(hooks.destroyMembers);
}

}  // namespace VRK::KORV
