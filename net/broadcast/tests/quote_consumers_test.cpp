/*
 * Checks how CQuoteConsumers passes records on to a position sink and a plug-in dispatcher, either
 * of which may be null. Depth and watch quotes go to both, positions first; the other record kinds
 * go to the plug-ins only. The order is made visible by a recording sink that looks at the plug-in
 * recorder's counts at the moment each price arrives. The recorders are declared before the
 * CQuoteConsumers that points to them and so outlive it.
 */
#include "net/broadcast/quote_consumers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/tests/plugin_record_dispatch_fakes.h"

namespace VRK::Net {
namespace {

// Notes each price and how many quotes the plug-ins had seen when it arrived.
class RecordingPositions final : public VRK::KORV::IPositionQuoteSink {
public:
    explicit RecordingPositions(const CRecordingPluginDispatch* plugins = nullptr) : m_plugins(plugins) {}
    struct Update {
        std::string security;
        double ltp, buy, sell, close;
        std::size_t pluginQuotesBefore;
    };
    void OnPriceUpdate(const ContractKey& key, double ltp, double buy, double sell, double close) override
    {
        // The count is taken inside the callback, since afterwards both sides have their quotes
        // and the order can no longer be told. Without a plug-in recorder it stays 0.
        const std::size_t seen = m_plugins ? m_plugins->Depth().size() + m_plugins->Watch().size() : 0;
        updates.push_back({key.SecurityID, ltp, buy, sell, close, seen});
    }
    std::vector<Update> updates;

private:
    // Not owned, and null when a test does not care about order.
    const CRecordingPluginDispatch* m_plugins;
};

// The four prices are all different, so a sink given bid for ask, or close for last price, is
// caught.
BroadCastRecord Depth()
{
    auto record = MakeKeyedRecord<BroadCastRecord>(MakeContractKey("NSEFO", "35001"));
    record.LTP = 101;
    record.Bid[0].Price = 100.5;
    record.Ask[0].Price = 101.5;
    record.Close = 99;
    return record;
}

// Differs from the depth quote in key and in every price, so the two updates cannot be mistaken
// for each other.
BroadCastRecord Watch()
{
    auto record = MakeKeyedRecord<BroadCastRecord>(MakeContractKey("NSECM", "22"));
    record.LTP = 50;
    record.Bid[0].Price = 49.9;
    record.Ask[0].Price = 50.1;
    record.Close = 48;
    return record;
}

TEST(QuoteConsumers, PositionsMarkEachQuoteBeforeThePluginsSeeIt)
{
    CRecordingPluginDispatch plugins;
    RecordingPositions positions(&plugins);
    CQuoteConsumers quotes(&positions, &plugins);
    BroadCastRecord depth = Depth();
    BroadCastRecord watch = Watch();
    quotes.DispatchDepthRecord(&depth);
    quotes.DispatchWatchRecord(&watch);

    ASSERT_EQ(positions.updates.size(), 2u);
    const auto& d = positions.updates[0];
    EXPECT_EQ(d.security, "35001");
    EXPECT_EQ((std::vector<double>{d.ltp, d.buy, d.sell, d.close}), (std::vector<double>{101, 100.5, 101.5, 99}));
    // Had the plug-ins been served first, this would be 1.
    EXPECT_EQ(d.pluginQuotesBefore, 0u);
    const auto& w = positions.updates[1];
    EXPECT_EQ(w.security, "22");
    EXPECT_EQ((std::vector<double>{w.ltp, w.buy, w.sell, w.close}), (std::vector<double>{50, 49.9, 50.1, 48}));
    // The 1 is the depth quote dispatched earlier; the watch quote itself has not reached the
    // plug-ins yet, or this would be 2.
    EXPECT_EQ(w.pluginQuotesBefore, 1u);
    EXPECT_EQ(plugins.Depth().size(), 1u);
    EXPECT_EQ(plugins.Watch().size(), 1u);
}

TEST(QuoteConsumers, PositionsMoveWithoutAPluginHostAndPluginsWithoutPositions)
{
    // Built without a plug-in recorder, because the first half runs with no plug-in host at all.
    RecordingPositions positions;
    CQuoteConsumers positionsOnly(&positions, nullptr);
    BroadCastRecord depth = Depth();
    BroadCastRecord watch = Watch();
    IndexRecord index{};
    TerRecord ter{};
    positionsOnly.DispatchDepthRecord(&depth);
    positionsOnly.DispatchWatchRecord(&watch);
    positionsOnly.DispatchIndexRecord(&index);
    positionsOnly.DispatchTerRecord(&ter);
    positionsOnly.DispatchBroadCastRecord(&depth.Key);
    // All six dispatch calls must get through a null plug-in host, this one with a null event as
    // well.
    positionsOnly.DispatchEventRecord(&depth.Key, nullptr);
    // Six calls but two updates: only the depth and watch quotes move positions.
    EXPECT_EQ(positions.updates.size(), 2u);

    CRecordingPluginDispatch plugins;
    // The reverse case: with no position sink, a quote must still reach the plug-ins.
    CQuoteConsumers pluginsOnly(nullptr, &plugins);
    pluginsOnly.DispatchDepthRecord(&depth);
    pluginsOnly.DispatchWatchRecord(&watch);
    EXPECT_EQ(plugins.Depth().size(), 1u);
    EXPECT_EQ(plugins.Watch().size(), 1u);
}

// Index and TER records and the broadcast worker's calls are the plug-ins' alone.
TEST(QuoteConsumers, IndexTerAndTheWorkersCallsReachOnlyThePlugins)
{
    CRecordingPluginDispatch plugins;
    RecordingPositions positions(&plugins);
    CQuoteConsumers quotes(&positions, &plugins);
    BroadCastRecord depth = Depth();
    IndexRecord index{};
    TerRecord ter{};
    BroadCastEventRecord event{};
    quotes.DispatchIndexRecord(&index);
    quotes.DispatchTerRecord(&ter);
    quotes.DispatchBroadCastRecord(&depth.Key);
    quotes.DispatchEventRecord(&depth.Key, &event);
    // Even the call that carries a depth quote's key leaves positions alone, so a price is not
    // marked from it.
    EXPECT_TRUE(positions.updates.empty());
    EXPECT_EQ(plugins.Index().size(), 1u);
    EXPECT_EQ(plugins.Ter().size(), 1u);
    EXPECT_EQ(plugins.Immediate().size(), 1u);
    EXPECT_EQ(plugins.Events().size(), 1u);
}

}  // namespace
}  // namespace VRK::Net
