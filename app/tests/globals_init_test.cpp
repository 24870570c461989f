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
    h.members = r.Note("1 members");
    h.selfUpdate = r.Decide("2 self-update", update);
    h.firstLogin = r.Note("3 first login");
    h.singleInstance = r.Decide("4 single instance", single);
    h.crashHandlers = r.Note("5 crash handlers");
    h.resetPointers = r.Note("6 pointers");
    h.packetKey = r.Note("7 packet key");
    h.settingsKey = r.Note("8 settings key");
    h.plainMembers = r.Note("9 plain members");
    h.storeNamesAndThemes = r.Note("10 store names and themes");
    h.categories = r.Note("11 categories");
    h.loginFlags = r.Note("12 login flags");
    h.configDefaults = r.Note("13 config.ini");
    h.moreMembers = r.Note("14 more members");
    h.openProfileStores = r.Note("15 profile stores");
    h.lastMembers = r.Note("16 last members");
    return h;
}

TEST(GlobalsInit, StepsRunInTheirOrder)
{
    Recorder r;
    EXPECT_TRUE(RunStartup(Recording(r, true, true)));
    const std::vector<std::string> expected = {"AppSettings",      "key text",          "1 members",
                                               "2 self-update",    "3 first login",     "4 single instance",
                                               "5 crash handlers", "6 pointers",        "7 packet key",
                                               "8 settings key",   "9 plain members",   "10 store names and themes",
                                               "11 categories",    "12 login flags",    "13 config.ini",
                                               "14 more members",  "15 profile stores", "16 last members"};
    EXPECT_EQ(r.steps, expected);
}

TEST(GlobalsInit, RefusedStepEndsStartUpBeforeTheRest)
{
    struct Case {
        bool update, single;
        const char* last;
    } const cases[] = {{false, true, "2 self-update"}, {true, false, "4 single instance"}};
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
