#include "app/frame/commands/command_rules.h"

#include <gtest/gtest.h>

#include "app/frame/commands/command_ids.h"

namespace VRK::KORV {
namespace {

struct Combination {
    std::int32_t userType;
    bool loggedIn;
    std::string loginId;
    bool tls;
};

std::vector<Combination> AllCombinations()
{
    std::vector<Combination> all;
    for (std::int32_t type : {2, 3, 13, 14})
        for (bool loggedIn : {false, true})
            for (const char* id : {"ADMIN", "admin"})
                for (bool tls : {false, true})
                    all.push_back({type, loggedIn, id, tls});
    return all;
}

CommandUpdateContext Context(const Combination& c, bool classic = true)
{
    CommandUpdateContext context;
    context.userType = c.userType;
    context.loggedIn = c.loggedIn;
    context.loginId = c.loginId;
    context.peerCertificate = c.tls;
    context.classicMenu = classic;
    context.visibility.SetAllCommandVisibility();
    return context;
}

// Each id's expectation, stated on its own for every combination.
struct Expectation {
    int id;
    bool (*shown)(const Combination&);
    bool (*enabled)(const Combination&);
};

bool Always(const Combination&) { return true; }
bool Never(const Combination&) { return false; }
bool LoggedIn(const Combination& c) { return c.loggedIn; }
bool LoggedOut(const Combination& c) { return !c.loggedIn; }
bool ExactAdmin(const Combination& c) { return c.loginId == "ADMIN"; }
bool Branch(const Combination& c) { return c.userType == 14; }
bool Tls(const Combination& c) { return c.tls; }

const Expectation kExpectations[] = {
    {Cmd::kLogIn, Always, LoggedOut},
    {Cmd::kLogOut, Always, LoggedIn},
    {Cmd::kChange2FAPassword, Never, Never},
    {Cmd::kSettings, Always, Always},
    {Cmd::kShortcutMapper, Always, LoggedIn},
    {Cmd::kMessageLog, Always, LoggedIn},
    {Cmd::kAccessProperty, ExactAdmin, Always},
    {Cmd::kNotification, Branch, Always},
    {Cmd::kCertificateView, Tls, Always},
    {Cmd::kGlobalProperty, Always, Always},
    {Cmd::kBonusSplit, Always, Always},
    {Cmd::kBrokerInfo, Always, Always},
    {Cmd::kPluginCommandFirst + 7, Always, Always},
};

TEST(CommandRulesTest, EveryCombinationOnAClassicMenu)
{
    for (const Combination& c : AllCombinations()) {
        for (const Expectation& e : kExpectations) {
            const CommandUpdate u = CommandRules::Update(e.id, Context(c));
            SCOPED_TRACE("id " + std::to_string(e.id) + " type " + std::to_string(c.userType) + " loggedIn " +
                         std::to_string(c.loggedIn) + " login " + c.loginId + " tls " + std::to_string(c.tls));
            EXPECT_TRUE(u.hasRule);
            EXPECT_EQ(!u.remove, e.shown(c));
            EXPECT_EQ(u.enabled, e.enabled(c));
        }
    }
}

TEST(CommandRulesTest, ToolBarsNeverLoseAButton)
{
    for (const Combination& c : AllCombinations()) {
        for (const Expectation& e : kExpectations)
            EXPECT_FALSE(CommandRules::Update(e.id, Context(c, false)).remove) << e.id;
    }
}

TEST(CommandRulesTest, FileFlagsRemoveTheirItems)
{
    struct Case {
        int id;
        bool VRK::UI::CommandVisibility::*flag;
    };
    const Case cases[] = {{Cmd::kLogIn, &VRK::UI::CommandVisibility::LogIn},
                          {Cmd::kLogOut, &VRK::UI::CommandVisibility::LogOut},
                          {Cmd::kWorkspaceSave, &VRK::UI::CommandVisibility::WorkspaceSave},
                          {Cmd::kExit, &VRK::UI::CommandVisibility::Exit}};
    for (const Case& c : cases) {
        CommandUpdateContext context;
        context.visibility.SetAllCommandVisibility();
        EXPECT_FALSE(CommandRules::Update(c.id, context).remove) << c.id;
        context.visibility.*c.flag = false;
        EXPECT_TRUE(CommandRules::Update(c.id, context).remove) << c.id;
        context.classicMenu = false;
        EXPECT_FALSE(CommandRules::Update(c.id, context).remove) << c.id;
    }
}

TEST(CommandRulesTest, FixedStates)
{
    CommandUpdateContext context;
    EXPECT_FALSE(CommandRules::Update(Cmd::kPaneSpare, context).enabled);
    // No rule: the frame leaves the item to its handler.
    EXPECT_FALSE(CommandRules::Update(Cmd::kBroadcast, context).hasRule);
    EXPECT_FALSE(CommandRules::Update(Cmd::kCurrency, context).hasRule);
}

// "Tabbed Document" is ticked exactly while the documents' area shows its pages as tabs.
TEST(CommandRulesTest, TabbedDocumentsMarkFollowsTheArea)
{
    for (const bool tabbed : {true, false}) {
        CommandUpdateContext context;
        context.tabbedDocuments = tabbed;
        const CommandUpdate update = CommandRules::Update(Cmd::kTabbedDocument, context);
        EXPECT_TRUE(update.checkable);
        EXPECT_TRUE(update.enabled);
        EXPECT_EQ(update.checked, tabbed);
    }
}

}  // namespace
}  // namespace VRK::KORV
