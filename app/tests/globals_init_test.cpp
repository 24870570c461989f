// The start-up and exit order through recording steps.
#include "app/globals_init.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace VRK::KORV;

namespace {

// Every step noted; the two deciding steps answer as the test says.
class RecordingStartup final : public IStartupSteps {
public:
    RecordingStartup(bool update, bool single) : m_update(update), m_single(single) {}
    std::vector<std::string> steps;

    void FirstSettingsValues() override { Note("AppSettings"); }
    void SettingsKeyText() override { Note("key text"); }
    void Members() override { Note("members"); }
    bool SelfUpdate() override { return Decide("self-update", m_update); }
    void FirstLogin() override { Note("first login"); }
    bool SingleInstance() override { return Decide("single instance", m_single); }
    void CrashHandlers() override { Note("crash handlers"); }
    void ResetPointers() override { Note("pointers"); }
    void PacketKey() override { Note("packet key"); }
    void SettingsKey() override { Note("settings key"); }
    void PlainMembers() override { Note("plain members"); }
    void StoreNamesAndThemes() override { Note("store names and themes"); }
    void Categories() override { Note("categories"); }
    void LoginFlags() override { Note("login flags"); }
    void ConfigDefaults() override { Note("config.ini"); }
    void MoreMembers() override { Note("more members"); }
    void OpenProfileStores() override { Note("profile stores"); }
    void LastMembers() override { Note("last members"); }

private:
    void Note(const char* name) { steps.emplace_back(name); }
    bool Decide(const char* name, bool result)
    {
        steps.emplace_back(name);
        return result;
    }
    bool m_update;
    bool m_single;
};

class RecordingExit final : public IGlobalsExitSteps {
public:
    std::vector<std::string> steps;
    void ReleaseLock() override { steps.emplace_back("lock"); }
    void DeleteLiveObjects() override { steps.emplace_back("live objects"); }
    void DestroyMembers() override { steps.emplace_back("members"); }
};

TEST(GlobalsInit, StepsRunInTheirOrder)
{
    RecordingStartup r(true, true);
    EXPECT_TRUE(RunStartup(r));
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
        RecordingStartup r(c.update, c.single);
        EXPECT_FALSE(RunStartup(r));
        EXPECT_EQ(r.steps.back(), c.last);
    }
}

TEST(GlobalsInit, ExitRunsInOrder)
{
    RecordingExit r;
    RunGlobalsExit(r);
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
