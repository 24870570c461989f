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

TEST(PluginDispatchWiringTest, AccessSendsOnlyForALoggedInSession)
{
    AppSettings settings;
    CProgramPositions positions(settings);
    CPluginDispatchWiring wiring(positions.Engine, positions.ManualTrades, settings);
    bool loggedIn = false;
    int sent = 0;
    CPluginDispatchWiring::Hooks hooks;
    hooks.loggedIn = [&] { return loggedIn; };
    hooks.sendToAccess = [&](VRK::Base::CTagValueMessage&) {
        ++sent;
        return true;
    };
    wiring.SetHooks(std::move(hooks));
    VRK::Base::CTagValueMessage message;
    message.Add(VRK::Tag::MessageCode, std::uint16_t{12345});
    EXPECT_EQ(wiring.SendToAccess(message), 0);
    EXPECT_EQ(sent, 0);
    loggedIn = true;
    EXPECT_EQ(wiring.SendToAccess(message), 1);
    EXPECT_EQ(sent, 1);
}

TEST(PluginDispatchWiringTest, ReleasesReachTheBroadcastClientByTheTypeGiven)
{
    AppSettings settings;
    CProgramPositions positions(settings);
    CPluginDispatchWiring wiring(positions.Engine, positions.ManualTrades, settings);
    std::vector<std::string> released;
    CPluginDispatchWiring::Hooks hooks;
    hooks.hasBroadcast = [] { return true; };
    hooks.removeBroadcastRequest = [&](const VRK::Net::ContractKey& key, int type) {
        released.push_back(std::string(key.SecurityID) + "/" + std::to_string(type));
    };
    wiring.SetHooks(std::move(hooks));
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
    EXPECT_EQ(released, (std::vector<std::string>{"35001/1", "35001/2"}));
}

std::vector<std::string>* g_filled = nullptr;
void FillProperties(void* list, void*)
{
    if (g_filled != nullptr && list != nullptr)
        g_filled->push_back("filled");
}
void PropertyChanged(void*, void*) {}

// Each served code that the program hands to a frame window or a session store reaches the
// hook the composition root fills; without a hook the code is still served (result 1).
TEST(PluginDispatchWiringTest, ServedCodesReachTheirReceivers)
{
    AppSettings settings;
    CProgramPositions positions(settings);
    CPluginDispatchWiring wiring(positions.Engine, positions.ManualTrades, settings);
    std::vector<std::string> calls;
    auto note = [&calls](std::string text) { calls.push_back(std::move(text)); };
    CPluginDispatchWiring::Hooks hooks;
    int paneList = 0;
    hooks.hasPropertyPane = [] { return true; };
    hooks.setPropertySource = [&](KorvuPropertyChangeCallback change, void*, const std::string& title) {
        note("source " + title + (change != nullptr ? " +change" : ""));
    };
    hooks.propertyList = [&]() -> void* { return &paneList; };
    hooks.showProperties = [&](const std::string& name) { note("show " + name); };
    hooks.activateBar = [&](const void* window) { note(window == &paneList ? "activate bar" : "activate other"); };
    hooks.openBonusSplit = [&](std::uint8_t flag, std::int64_t date) {
        note("bonus " + std::to_string(flag) + " " + std::to_string(date));
    };
    hooks.forEachChainSecurity = [&](const auto& each) {
        note("chain");
        each([](VRK::Base::CTagValueMessage& record) { record.AddString(VRK::Tag::SecurityID, "35001"); });
    };
    hooks.forEachUnderlying = [&](const auto&) { note("underlyings"); };
    hooks.answerContractQuery = [&](VRK::Base::CTagValueReader&) { note("contract query"); };
    wiring.SetHooks(std::move(hooks));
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
