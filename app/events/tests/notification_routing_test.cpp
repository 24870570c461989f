// The category table's start values and the routing of a notification to a toast and a sound.
#include "app/events/notification_routing.h"

#include <gtest/gtest.h>

#include <vector>

using namespace VRK::KORV;

namespace {

std::map<std::string, NotificationCategory> FilledTable()
{
    NotificationCategoryTable table;
    FillOrderCategories(table);
    FillGeneralCategories(table);
    return table.Copy();
}

TEST(NotificationCategories, FillersGiveTheTwentyFourStartValues)
{
    const auto table = FilledTable();
    EXPECT_EQ(table.size(), 24u);
    struct Case {
        const char* name;
        int mode, placement, seconds;
    };
    const Case cases[] = {
        {"Order Error", 1, 3, 3},
        {"Admin Reject", 1, 1, 3},
        {"Chat Msg", 3, 2, 0},
        {"Logout Msg", 3, 1, 30},
        {"Buy Trade", 4, 3, 3},
        {"Sell Trade", 4, 3, 3},
        {"Spin Error", 3, 1, 10},
        {"Group Msg", 3, 1, 5},
        {"Client Status", 3, 1, 0},
        {"BroadCastFilter Rule", 3, 1, 3},
        {"DataFeedServer Status", 3, 1, 30},
        {"Exchange Login", 3, 1, 5},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(table.count(c.name)) << c.name;
        EXPECT_EQ(table.at(c.name), (NotificationCategory{"", c.mode, c.placement, c.seconds, ""})) << c.name;
    }
}

TEST(NotificationCategories, StoringANameAgainReplacesItsEntry)
{
    NotificationCategoryTable table;
    table.Store("Login", {"", 3, 1, 3, ""});
    table.Store("Login", {"", 1, 2, 9, "a.wav"});
    EXPECT_EQ(table.Size(), 1u);
    EXPECT_EQ(table.Find("Login")->SoundFile, "a.wav");
}

struct RouteCase {
    const char* title;
    const char* category;
    const char* extra;
    std::int32_t spinSeconds;
    bool withSettings;              // the category keeps (or has) its table entry
    NotificationCategory settings;  // used when withSettings
    bool toast;
    std::int32_t kind, placement, displayMs;
    const char* sound;
};

class Routing : public ::testing::TestWithParam<RouteCase> {};

TEST_P(Routing, DecidesToastAndSound)
{
    const RouteCase& c = GetParam();
    NotificationCategoryTable table;
    if (c.withSettings)
        table.Store(c.category, c.settings);
    std::vector<std::string> sounds;
    std::vector<NotificationRecord> shown;
    NotificationRouting routing(
        table, [&] { return c.spinSeconds; }, [&](const std::string& s) { sounds.push_back(s); },
        [&](std::unique_ptr<NotificationRecord> r) { shown.push_back(*r); });
    routing.RouteNotification(c.category, "the text", c.extra);

    ASSERT_EQ(shown.size(), c.toast ? 1u : 0u) << c.title;
    if (c.toast) {
        EXPECT_EQ(shown[0].Text, "the text") << c.title;
        EXPECT_EQ(shown[0].Kind, c.kind) << c.title;
        EXPECT_EQ(shown[0].Placement, c.placement) << c.title;
        EXPECT_EQ(shown[0].DisplayMs, c.displayMs) << c.title;
    }
    if (*c.sound)
        EXPECT_EQ(sounds, std::vector<std::string>{c.sound}) << c.title;
    else
        EXPECT_TRUE(sounds.empty()) << c.title;
}

const NotificationCategory kNone{};

INSTANTIATE_TEST_SUITE_P(
    Cases, Routing,
    ::testing::Values(
        RouteCase{"empty category", "", "x.wav", 0, false, kNone, false, 0, 0, 0, ""},
        RouteCase{"unknown category keeps the defaults", "Whatever", "", 0, false, kNone, true, 0, 1, 3000, ""},
        RouteCase{"Rule Filter without settings", "Rule Filter", "rule.wav", 0, false, kNone, true, 0, 3, 3000,
                  "rule.wav"},
        RouteCase{"Alerts stay until clicked", "Alerts", "", 0, false, kNone, true, 7, 2, 0, ""},
        RouteCase{"AlgoRuleTrading without settings", "AlgoRuleTrading", "", 0, false, kNone, true, 7, 2, 300000, ""},
        RouteCase{"Spin Error 0 without settings", "Spin Error", "", 0, false, kNone, true, 7, 2, 300000, ""},
        RouteCase{"Spin Error 20 without settings", "Spin Error", "", 20, false, kNone, true, 7, 2, 20000, ""},
        RouteCase{"Spin Error 0 with settings", "Spin Error", "", 0, true, {"", 3, 1, 10, ""}, true, 7, 2, 300000, ""},
        RouteCase{"Spin Error 20 with settings", "Spin Error", "", 20, true, {"", 3, 1, 10, ""}, true, 7, 2, 20000, ""},
        RouteCase{"placement 3 with a sound",
                  "Order Error",
                  "",
                  0,
                  true,
                  {"", 1, 3, 3, "err.wav"},
                  false,
                  0,
                  0,
                  0,
                  "err.wav"},
        RouteCase{"placement 3 without a sound", "Cancel Order", "", 0, true, {"", 1, 3, 3, ""}, false, 0, 0, 0, ""},
        RouteCase{"Buy Trade mode 4", "Buy Trade", "", 0, true, {"", 4, 1, 3, ""}, true, 5, 1, 3000, ""},
        RouteCase{
            "Sell Trade mode 4", "Sell Trade", "", 0, true, {"", 4, 1, 7, "sell.wav"}, true, 6, 1, 7000, "sell.wav"},
        RouteCase{"mode 3 centred", "Chat Msg", "", 0, true, {"", 3, 2, 0, ""}, true, 0, 2, 0, ""},
        RouteCase{"mode 5 keeps the default time", "Login", "", 0, true, {"", 5, 1, 9, ""}, true, 0, 1, 3000, ""},
        RouteCase{"AlgoRuleTrading with settings",
                  "AlgoRuleTrading",
                  "",
                  0,
                  true,
                  {"", 9, 1, 3, ""},
                  true,
                  7,
                  2,
                  300000,
                  ""}),
    [](const ::testing::TestParamInfo<RouteCase>& info) {
        std::string name;
        for (const char* p = info.param.title; *p; ++p)
            name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    });

TEST(RoutingSpinError, StoresTheSecondsUsedBack)
{
    for (const auto& [setting, stored] : std::vector<std::pair<int, int>>{{0, 300}, {20, 20}}) {
        NotificationCategoryTable table;
        FillGeneralCategories(table);
        NotificationRouting routing(
            table, [s = setting] { return s; }, nullptr, nullptr);
        routing.RouteNotification("Spin Error", "limit", "");
        EXPECT_EQ(table.Find("Spin Error")->Seconds, stored) << setting;
    }
}

}  // namespace
