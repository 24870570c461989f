// The status bar's and title's rules: gateway icons, session and broadcast states, badges,
// the UAT warning, the lock keys and the composed window title.
#include "base/version.h"
#include "app/frame/status/status_bar_rules.h"

#include <gtest/gtest.h>

using namespace VRK::KORV;

namespace {

// One row gives the three arguments of GatewayIcon and the answer expected. An empty icon means
// "leave the lamp as it is", which is a different answer from any icon value.
struct GatewayCase {
    const char* title;
    bool inUse;
    std::vector<std::string> gateways;
    std::map<std::string, std::int32_t> states;
    std::optional<int> icon;
};

TEST(StatusBarRules, GatewayIcons)
{
    // In these rows state 4 counts as up and 0, 2, 3, 5 and 6 do not. With NSE 4, BSE 2 and MCX 6,
    // one of three listed gateways is up, so the answer is kStatusIconSomeUp. An empty list
    // changes nothing while in use, but gives the plain connected icon when not in use.
    const GatewayCase cases[] = {
        {"one of three up", true, {"NSE", "BSE", "MCX"}, {{"NSE", 4}, {"BSE", 2}, {"MCX", 6}}, kStatusIconSomeUp},
        {"all up", true, {"NSE", "BSE", "MCX"}, {{"NSE", 4}, {"BSE", 4}, {"MCX", 4}}, kStatusIconAllUp},
        {"none up", true, {"NSE", "BSE", "MCX"}, {{"NSE", 3}, {"BSE", 5}, {"MCX", 0}}, kStatusIconConnected},
        {"a listed gateway without a state is down", true, {"NSE", "BSE"}, {{"NSE", 4}}, kStatusIconSomeUp},
        {"states of unlisted gateways do not count", true, {"NSE"}, {{"NSE", 4}, {"BSE", 0}}, kStatusIconAllUp},
        {"an empty list leaves the icon", true, {}, {{"NSE", 4}}, std::nullopt},
        {"a list not in use", false, {"NSE"}, {{"NSE", 4}}, kStatusIconConnected},
        {"not in use and empty", false, {}, {}, kStatusIconConnected},
    };
    for (const GatewayCase& c : cases)
        EXPECT_EQ(GatewayIcon(c.inUse, c.gateways, c.states), c.icon) << c.title;
}

TEST(StatusBarRules, BroadcastAndSessionStates)
{
    // State 2 counts as connected when the first argument is true. With false the same state still
    // gives a definite icon, unlike SessionStateIcons below, which then changes nothing.
    EXPECT_EQ(BroadcastStateIcon(false, 2), kStatusIconNotConnected);
    EXPECT_EQ(BroadcastStateIcon(true, 2), kStatusIconConnected);
    EXPECT_EQ(BroadcastStateIcon(true, 1), kStatusIconNotConnected);

    EXPECT_EQ(SessionStateIcons(false, 2), StatusIconChange{});
    // A connected session sets the first icon and leaves the second alone. The other states tried
    // below set both to not connected, so a stale second icon cannot outlive the session.
    EXPECT_EQ(SessionStateIcons(true, 2), (StatusIconChange{kStatusIconConnected, std::nullopt}));
    for (std::int32_t state : {0, 1, 3, 6})
        EXPECT_EQ(SessionStateIcons(true, state), (StatusIconChange{kStatusIconNotConnected, kStatusIconNotConnected}))
            << state;
}

TEST(StatusBarRules, TheBroadcastLampFollowsItsLine)
{
    enum class Event { Connected, Down, UpState, Gateways, Lost };
    struct Step {
        Event event;
        // The switch below reads this for Connected and Gateways. Down, UpState and Lost ignore
        // it, so a value in those rows has no effect on the call.
        std::optional<int> gateways;  // the gateway list's icon at that moment
        std::optional<int> icon;      // what the lamp is set to; empty: left as it is
    };
    struct LampCase {
        const char* title;
        std::vector<Step> steps;
    };
    const LampCase cases[] = {
        {"gateways light nothing before the line connects",
         {{Event::Gateways, kStatusIconAllUp, std::nullopt}, {Event::Connected, kStatusIconAllUp, kStatusIconAllUp}}},
        {"a line without a gateway list shows connected", {{Event::Connected, std::nullopt, kStatusIconConnected}}},
        {"a drop darkens the lamp and gateway reports leave it dark",
         {{Event::Connected, kStatusIconAllUp, kStatusIconAllUp},
          {Event::Down, kStatusIconAllUp, kStatusIconNotConnected},
          {Event::Gateways, kStatusIconAllUp, std::nullopt},
          {Event::Connected, kStatusIconSomeUp, kStatusIconSomeUp},
          {Event::Gateways, kStatusIconAllUp, kStatusIconAllUp}}},
        {"a closed session darkens it as a drop does",
         {{Event::Connected, std::nullopt, kStatusIconConnected},
          {Event::Lost, std::nullopt, kStatusIconNotConnected},
          {Event::Gateways, kStatusIconAllUp, std::nullopt}}},
        {"a connected state lights it, the gateways refine it",
         {{Event::UpState, kStatusIconAllUp, kStatusIconConnected},
          {Event::Gateways, kStatusIconAllUp, kStatusIconAllUp}}},
    };
    for (const LampCase& c : cases) {
        // The lamp is new for each case but kept across its steps, because the answer depends on
        // what came before: the same all-up gateway report gives no icon after Down and
        // kStatusIconAllUp after a new Connected.
        CBroadcastLamp lamp;
        int index = 0;
        for (const Step& step : c.steps) {
            std::optional<int> icon;
            switch (step.event) {
            case Event::Connected:
                icon = lamp.OnConnected(step.gateways);
                break;
            case Event::Down:
                // Down and UpState share OnLineState and differ in the state passed: 0 darkens the
                // lamp, kBroadcastStateConnected lights it with the plain connected icon until a
                // gateway report follows.
                icon = lamp.OnLineState(true, 0);
                break;
            case Event::UpState:
                icon = lamp.OnLineState(true, kBroadcastStateConnected);
                break;
            case Event::Gateways:
                icon = lamp.OnGateways(step.gateways);
                break;
            case Event::Lost:
                icon = lamp.OnLineLost();
                break;
            }
            EXPECT_EQ(icon, step.icon) << c.title << ", step " << index;
            ++index;
        }
    }
}

TEST(StatusBarRules, Badges)
{
    EXPECT_EQ(ErrorReportBadge(0), (BadgeState{0, 0}));
    EXPECT_EQ(ErrorReportBadge(1), (BadgeState{1, kBadgeRed}));
    EXPECT_EQ(ErrorReportBadge(12), (BadgeState{12, kBadgeRed}));
    // The chat badge keeps its red colour at a count of zero, while the error report badge above
    // goes back to colour 0.
    EXPECT_EQ(ChatBadge(0), (BadgeState{0, kBadgeRed}));
}

TEST(StatusBarRules, UatWarningJoinsNamesInSetOrder)
{
    EXPECT_EQ(UatWarningText({}), kUatWarningSentence);
    EXPECT_EQ(UatWarningText({"UAT2", "UAT1"}), std::string("UAT1, UAT2") + kUatWarningSentence);
    // The sentence brings its own leading blank, so the names are joined to it without a
    // separator, and the text without names starts with that blank.
    EXPECT_EQ(std::string(kUatWarningSentence).front(), ' ');
}

TEST(StatusBarRules, LockKeys)
{
    EXPECT_EQ(LockKeyTextsFor(std::nullopt), LockKeyTexts{});
    EXPECT_EQ(LockKeyTextsFor(0u), LockKeyTexts{});
    // The argument is a set of bits: 1 gives CAP, 2 and 4 give NUM and SCRL, so 6 (2 + 4) fills
    // the last two texts. No value and zero both give three empty texts.
    EXPECT_EQ(LockKeyTextsFor(1u), (LockKeyTexts{"CAP", "", ""}));
    EXPECT_EQ(LockKeyTextsFor(6u), (LockKeyTexts{"", "NUM", "SCRL"}));
}

struct TitleCase {
    const char* title;
    FrameTitleParts parts;
    std::string expected;
};

TEST(StatusBarRules, FrameTitle)
{
    // The expected titles take the version from VersionText, so a new version does not break them.
    // Empty parts vanish with their brackets, and an empty first part falls back to "KORVU".
    // Commas are replaced inside the parts too: "U1 - Acme, Ltd" ends up as "(U1 - Acme. Ltd)".
    const TitleCase cases[] = {
        {"all parts",
         {"KORVU", "C:\\W\\Day.1.xml", "Client: U1 - Acme", "Broker"},
         "KORVU (" + std::string(VRK::Base::VersionText()) + ")(KORVU Trading Terminal) (Day)              (Client: U1 - Acme) (Broker)"},
        {"a Linux workspace path",
         {"Desk", "/home/u/ws/Evening.xml", "", ""},
         "Desk (" + std::string(VRK::Base::VersionText()) + ")(KORVU Trading Terminal) (Evening)"},
        {"commas become full stops",
         {"A,B", "", "U1 - Acme, Ltd", "X,Y"},
         "A.B (" + std::string(VRK::Base::VersionText()) + ")(KORVU Trading Terminal)              (U1 - Acme. Ltd) (X.Y)"},
        {"no user title", {"", "", "", ""}, "KORVU (" + std::string(VRK::Base::VersionText()) + ")(KORVU Trading Terminal)"},
    };
    for (const TitleCase& c : cases)
        EXPECT_EQ(ComposeFrameTitle(c.parts), c.expected) << c.title;
    // Without a user part there is no run of fourteen blanks.
    EXPECT_EQ(ComposeFrameTitle({"KORVU", "Day.xml", "", "B"}).find("              "), std::string::npos);
}

TEST(StatusBarRules, WorkspaceBaseName)
{
    // The name runs from the last separator, of either kind, to the first dot after it:
    // "Day.1.xml" gives "Day", not "Day.1". A dot in a folder, as in "/a/b.c/Work", must not cut
    // the name.
    EXPECT_EQ(WorkspaceBaseName("C:\\W\\Day.1.xml"), "Day");
    EXPECT_EQ(WorkspaceBaseName("/a/b.c/Work"), "Work");
    EXPECT_EQ(WorkspaceBaseName(""), "");
}

}  // namespace
