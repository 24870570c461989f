// The start-up and exit order through recording hooks.
#include "app/globals_init.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace VRK::KORV;

namespace {

struct Recorder {
    std::vector<std::string> steps;
    std::function<void()> Note(const char* name)
    {
        return [this, name] { steps.emplace_back(name); };
    }
    std::function<bool()> Decide(const char* name, bool result)
    {
        return [this, name, result] {
            steps.emplace_back(name);
            return result;
        };
    }
};

StartupHooks Recording(Recorder& r, bool update, bool single)
{
    StartupHooks h;
    h.appSettings = r.Note("AppSettings");
    h.settingsKeyText = r.Note("key text");
    h.members = r.Note("members");
    h.selfUpdate = r.Decide("self-update", update);
    h.firstLogin = r.Note("first login");
    h.singleInstance = r.Decide("single instance", single);
    h.crashHandlers = r.Note("crash handlers");
    h.resetPointers = r.Note("pointers");
    h.packetKey = r.Note("packet key");
    h.settingsKey = r.Note("settings key");
    h.plainMembers = r.Note("plain members");
    h.storeNamesAndThemes = r.Note("store names and themes");
    h.categories = r.Note("categories");
    h.loginFlags = r.Note("login flags");
    h.configDefaults = r.Note("config.ini");
    h.moreMembers = r.Note("more members");
    h.openProfileStores = r.Note("profile stores");
    h.lastMembers = r.Note("last members");
    return h;
}

TEST(GlobalsInit, StepsRunInTheirOrder)
{
    Recorder r;
    EXPECT_TRUE(RunStartup(Recording(r, true, true)));
    const std::vector<std::string> expected = {"AppSettings",      "key text",          "members",
                                               "self-update",    "first login",     "single instance",
                                               "crash handlers", "pointers",        "packet key",
                                               "settings key",   "plain members",   "store names and themes",
                                               "categories",    "login flags",    "config.ini",
                                               "more members",  "profile stores", "last members"};
    EXPECT_EQ(r.steps, expected);
}

TEST(GlobalsInit, RefusedStepEndsStartUpBeforeTheRest)
{
    struct Case {
        bool update, single;
        const char* last;
    } const cases[] = {{false, true, "self-update"}, {true, false, "single instance"}};
    for (const auto& c : cases) {
        Recorder r;
        EXPECT_FALSE(RunStartup(Recording(r, c.update, c.single)));
        EXPECT_EQ(r.steps.back(), c.last);
    }
}

TEST(GlobalsInit, EmptyHooksAreSkippedAndExitRunsInOrder)
{
    EXPECT_TRUE(RunStartup({}));
    Recorder r;
    RunGlobalsExit({r.Note("lock"), r.Note("live objects"), r.Note("members")});
    EXPECT_EQ(r.steps, (std::vector<std::string>{"lock", "live objects", "members"}));
}

}  // namespace

#include "app/app_startup.h"

namespace {

TEST(GlobalsInit, NextUtcMidnight)
{
    struct Case {
        std::int64_t now, midnight;
    } const cases[] = {{0, 86400}, {86399, 86400}, {86400, 172800}, {1751976000, 1752019200}};
    for (const auto& c : cases)
        EXPECT_EQ(NextUtcMidnight(c.now), c.midnight) << c.now;
}

}  // namespace
