#include "plugins/quote_subscriptions.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace VRK::Plugins {
namespace {

const Net::ContractKey kNifty = Net::MakeContractKey("NSEFO", "35001");
const Net::ContractKey kInfy = Net::MakeContractKey("NSECM", "1594");

TEST(QuoteSubscriptions, ScriptHandlersAreThoseOfSubscribedModulesForTheType)
{
    CQuoteSubscriptions subscriptions;
    subscriptions.AddScriptSubscriber(kNifty, 3);
    subscriptions.AddScriptSubscriber(kNifty, 5);
    subscriptions.AddScriptSubscriber(kInfy, 7);
    subscriptions.SetTypeHandler(2, 3, 30);
    subscriptions.SetTypeHandler(2, 7, 70);
    subscriptions.SetTypeHandler(1, 5, 50);  // module 5 handles another type only
    subscriptions.SetTypeHandler(2, 3, 31);  // a module's later handler replaces its first

    EXPECT_EQ(subscriptions.ScriptHandlers(kNifty, 2), (std::vector<HandleId>{31}));
    EXPECT_EQ(subscriptions.ScriptHandlers(kInfy, 2), (std::vector<HandleId>{70}));
    EXPECT_TRUE(subscriptions.ScriptHandlers(kNifty, 9).empty());
    EXPECT_TRUE(subscriptions.ScriptHandlers(Net::MakeContractKey("BSECM", "1"), 2).empty());
}

TEST(QuoteSubscriptions, AnUnsubscribedTerCallbackStaysUntilTheNextRecordDropsIt)
{
    CQuoteSubscriptions subscriptions;
    subscriptions.Subscribe(QuoteEvent::Ter, kNifty, 1);
    subscriptions.Subscribe(QuoteEvent::Ter, kNifty, 2);
    subscriptions.UnsubscribeTer(kNifty, 2);
    subscriptions.UnsubscribeTer(kInfy, 1);  // not subscribed there: nothing changes
    EXPECT_TRUE(subscriptions.TerMarkedRemoved(kNifty, 2));
    EXPECT_EQ(subscriptions.Find(QuoteEvent::Ter, kNifty), (std::set<HandleId>{1, 2}));

    EXPECT_EQ(subscriptions.TakeLiveTer(kNifty), (std::vector<HandleId>{1}));
    EXPECT_EQ(subscriptions.Find(QuoteEvent::Ter, kNifty), (std::set<HandleId>{1}));
    // Subscribing again after the drop is a fresh, live entry.
    subscriptions.Subscribe(QuoteEvent::Ter, kNifty, 2);
    EXPECT_EQ(subscriptions.TakeLiveTer(kNifty), (std::vector<HandleId>{1, 2}));
    EXPECT_EQ(subscriptions.Contracts(QuoteEvent::Ter), 1u);
    EXPECT_EQ(subscriptions.Contracts(QuoteEvent::Index), 0u);
}

}  // namespace
}  // namespace VRK::Plugins
