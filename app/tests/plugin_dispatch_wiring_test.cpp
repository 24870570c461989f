// The dispatcher's reach into the program: access sends only for a logged-in session, the
// broadcast release only with a running client, and the positions' notices through the host.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/shell_globals.h"
#include "app/plugin_dispatch_wiring.h"
#include "app/settings/app_settings.h"
#include "base/wire/tag_value.h"
#include "base/tags.h"
#include "plugins/plugin_host.h"

namespace VRK::KORV {
namespace {

// Both parts of the program's reach, each call answered from the fields or recorded.
class FakeReceivers final : public IPluginDispatchSession, public IPluginDispatchFrame {
public:
    bool loggedIn = false;
    bool broadcast = false;
    bool pane = false;
    int sent = 0;
    int paneList = 0;
    std::vector<std::string> calls;
    std::vector<std::string> released;

    std::string LoginName() override { return {}; }
    bool LoggedIn() override { return loggedIn; }
    bool SendToAccess(VRK::Base::CTagValueMessage&) override
    {
        ++sent;
        return true;
    }
    CVRKPositionTrade* PositionTrades() override { return nullptr; }
    bool HasBroadcast() override { return broadcast; }
    void RemoveBroadcastRequest(const VRK::Net::ContractKey& key, int type) override
    {
        released.push_back(std::string(key.SecurityID) + "/" + std::to_string(type));
    }
    void ForEachChainSecurity(const std::function<void(const RecordEncoder&)>& each) override
    {
        calls.push_back("chain");
        each([](VRK::Base::CTagValueMessage& record) { record.AddString(VRK::Tag::SecurityID, "35001"); });
    }
    void ForEachUnderlying(const std::function<void(const RecordEncoder&)>&) override
    {
        calls.push_back("underlyings");
    }
    void AnswerContractQuery(VRK::Base::CTagValueReader&) override { calls.push_back("contract query"); }

    void SetFrameTimer(int, int) override {}
    void SaveSettingsFile() override {}
    bool DefaultWatchShow() override { return false; }
    void RunUserRiskDialog() override {}
    bool RefreshTradeBook() override { return false; }
    void UpdateTradeBookRow(const TradeRecord&) override {}
    void AddDeleteDataRow(const TradeRecord&) override {}
    bool HasPropertyPane() override { return pane; }
    void SetPropertySource(KorvuPropertyChangeCallback change, void*, const std::string& title) override
    {
        calls.push_back("source " + title + (change != nullptr ? " +change" : ""));
    }
    void* PropertyList() override { return &paneList; }
    void ShowProperties(const std::string& name) override { calls.push_back("show " + name); }
    void ShowChatBadge(int) override {}
    bool HasMenuBar() override { return false; }
    void RebuildHostMenus(const VRK::Plugins::HostMenuMap&) override {}
    void ActivateBar(const void* window) override
    {
        calls.push_back(window == &paneList ? "activate bar" : "activate other");
    }
    void OpenBonusSplit(std::uint8_t flag, std::int64_t date) override
    {
        calls.push_back("bonus " + std::to_string(flag) + " " + std::to_string(date));
    }
};

TEST(PluginDispatchWiringTest, AccessSendsOnlyForALoggedInSession)
{
    AppSettings settings;
    CProgramPositions positions(settings);
    CPluginDispatchWiring wiring(positions.Engine, positions.ManualTrades, settings);
    FakeReceivers receivers;
    wiring.SetSession(&receivers);
    VRK::Base::CTagValueMessage message;
    message.Add(VRK::Tag::MessageCode, std::uint16_t{12345});
    EXPECT_EQ(wiring.SendToAccess(message), 0);
    EXPECT_EQ(receivers.sent, 0);
    receivers.loggedIn = true;
    EXPECT_EQ(wiring.SendToAccess(message), 1);
    EXPECT_EQ(receivers.sent, 1);
}

TEST(PluginDispatchWiringTest, ReleasesReachTheBroadcastClientByTheTypeGiven)
{
    AppSettings settings;
    CProgramPositions positions(settings);
    CPluginDispatchWiring wiring(positions.Engine, positions.ManualTrades, settings);
    FakeReceivers receivers;
    receivers.broadcast = true;
    wiring.SetSession(&receivers);
    VRK::Plugins::CPluginHost host;
    host.SetDispatchServices(&wiring);
    for (const std::uint8_t type : {1, 2}) {
        VRK::Base::CTagValueMessage release;
        release.Add(VRK::Tag::MessageCode, std::uint16_t{32020});
        release.Add(VRK::Tag::ReleaseType, type);
        release.AddString(VRK::Tag::Exchange, "NSEFO");
        release.AddString(VRK::Tag::SecurityID, "35001");
        host.HandlePluginData(release);
    }
    EXPECT_EQ(receivers.released, (std::vector<std::string>{"35001/1", "35001/2"}));
}

std::vector<std::string>* g_filled = nullptr;
void FillProperties(void* list, void*)
{
    if (g_filled != nullptr && list != nullptr)
        g_filled->push_back("filled");
}
void PropertyChanged(void*, void*) {}

// Each served code that the program hands to a frame window or a session store reaches the
// receiver the composition root lends; without one the code is still served (result 1).
TEST(PluginDispatchWiringTest, ServedCodesReachTheirReceivers)
{
    AppSettings settings;
    CProgramPositions positions(settings);
    CPluginDispatchWiring wiring(positions.Engine, positions.ManualTrades, settings);
    FakeReceivers receivers;
    receivers.pane = true;
    wiring.SetSession(&receivers);
    wiring.SetFrame(&receivers);
    std::vector<std::string>& calls = receivers.calls;
    int& paneList = receivers.paneList;
    VRK::Plugins::CPluginHost host;
    host.SetDispatchServices(&wiring);
    const VRK::Plugins::HandleId window =
        host.Handles().Register(VRK::Plugins::HandleKind::Window, &paneList, VRK::Plugins::kHostModule);

    g_filled = &calls;
    const VRK::Plugins::HandleId fill = host.Handles().Register(
        VRK::Plugins::HandleKind::Callback, reinterpret_cast<const void*>(&FillProperties), VRK::Plugins::kHostModule);
    const VRK::Plugins::HandleId change = host.Handles().Register(
        VRK::Plugins::HandleKind::Callback, reinterpret_cast<const void*>(&PropertyChanged), VRK::Plugins::kHostModule);

    struct Case {
        std::uint16_t code;
        std::function<void(VRK::Base::CTagValueMessage&)> fields;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {32003,
         [&](VRK::Base::CTagValueMessage& m) {
             m.Add(VRK::Tag::ReplyCallback, fill);
             m.Add(VRK::Tag::PluginChangeCallback, change);
             m.AddString(VRK::Tag::PropertyCaption, "Quotes");
         },
         {"source Quotes +change", "filled"}},
        {32004, [](VRK::Base::CTagValueMessage& m) { m.AddString(VRK::Tag::PluginName, "Quotes"); }, {"show Quotes"}},
        {32086, [&](VRK::Base::CTagValueMessage& m) { m.Add(VRK::Tag::ReplyCallback, window); }, {"activate bar"}},
        {32132,
         [](VRK::Base::CTagValueMessage& m) {
             m.Add(VRK::Tag::BonusSplitFlag, std::uint8_t{1});
             m.Add(VRK::Tag::BonusSplitDate, std::int64_t{1'700'000'000});
         },
         {"bonus 1 1700000000"}},
        {7009, [](VRK::Base::CTagValueMessage&) {}, {"chain"}},
        {60112, [](VRK::Base::CTagValueMessage&) {}, {"underlyings"}},
        {32107, [](VRK::Base::CTagValueMessage& m) { m.AddString(VRK::Tag::Exchange, "NSEFO"); }, {"contract query"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        calls.clear();
        VRK::Base::CTagValueMessage message;
        message.Add(VRK::Tag::MessageCode, c.code);
        c.fields(message);
        EXPECT_EQ(host.HandlePluginData(message), 1);
        EXPECT_EQ(calls, c.expected);
    }

    // No receiver yet: served all the same.
    CProgramPositions barePositions(settings);
    CPluginDispatchWiring bare(barePositions.Engine, barePositions.ManualTrades, settings);
    VRK::Plugins::CPluginHost alone;
    alone.SetDispatchServices(&bare);
    for (const std::uint16_t code : {32003, 32004, 32062, 32078, 32086, 32102, 32132, 7009, 60112, 32107}) {
        VRK::Base::CTagValueMessage message;
        message.Add(VRK::Tag::MessageCode, code);
        EXPECT_EQ(alone.HandlePluginData(message), 1) << code;
    }
}

}  // namespace
}  // namespace VRK::KORV
