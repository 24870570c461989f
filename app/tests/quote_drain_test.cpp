#include "app/frame/quote_drain.h"

#include <gtest/gtest.h>

#include <QString>

#include <string>
#include <utility>
#include <vector>

#include "net/broadcast/session_hub.h"
#include "net/tests/plugin_record_dispatch_fakes.h"
#include "ui/menubar/menu_bar_layout.h"

namespace VRK::KORV {
namespace {

using VRK::Net::MakeContractKey;
using VRK::Net::MakeKeyedRecord;

TEST(QuoteDrain, EachDrainHandsTheWaitingRecordsOfEveryQueueToTheSinkOnce)
{
    VRK::Net::SessionHub net;
    VRK::Net::CRecordingPluginDispatch sink;
    CQuoteDrain drain(&net, &sink);
    const auto nifty = MakeContractKey("NSEFO", "35001");
    const auto infy = MakeContractKey("NSECM", "1594");
    auto depth = MakeKeyedRecord<VRK::Net::BroadCastRecord>(nifty);
    depth.LTP = 101;
    net.Feed().DepthQueue().Push(depth);
    depth.LTP = 102;  // the same contract again: only its latest quote is handed on
    net.Feed().DepthQueue().Push(depth);
    net.Feed().DepthQueue().Push(MakeKeyedRecord<VRK::Net::BroadCastRecord>(infy));
    net.Feed().IndexQueue().Push(MakeKeyedRecord<VRK::Net::IndexRecord>(nifty));
    net.Feed().WatchQueue().Push(MakeKeyedRecord<VRK::Net::BroadCastRecord>(infy));
    net.Feed().TerQueue().Push(MakeKeyedRecord<VRK::Net::TerRecord>(nifty));

    drain.Drain();
    ASSERT_EQ(sink.Depth().size(), 2u);
    EXPECT_EQ(sink.Index().size(), 1u);
    EXPECT_EQ(sink.Watch().size(), 1u);
    EXPECT_EQ(sink.Ter().size(), 1u);
    double niftyLtp = 0;
    for (const auto& record : sink.Depth())
        if (VRK::Net::ContractKeyEqual{}(record.Key, nifty))
            niftyLtp = record.LTP;
    EXPECT_DOUBLE_EQ(niftyLtp, 102);
    EXPECT_EQ(drain.DrainedRecords(), 5u);

    // Nothing waits: the next drain hands on nothing and the count stands.
    drain.Drain();
    EXPECT_EQ(sink.Depth().size(), 2u);
    EXPECT_EQ(drain.DrainedRecords(), 5u);
    EXPECT_EQ(drain.Runs(), 2);
}

// A sink whose first depth record runs the drain again, as a modal box opened by a callback
// runs the drain's timer inside it.
class ReenteringSink final : public VRK::Net::IPluginDispatch {
public:
    explicit ReenteringSink(CQuoteDrain*& drain) : m_drain(drain) {}
    void DispatchDepthRecord(VRK::Net::BroadCastRecord* record) override
    {
        if (!m_reentered) {
            m_reentered = true;
            m_drain->Drain();
        }
        const double ltp = record->LTP;  // a packed field: copied, not bound
        ltps.push_back(ltp);
    }
    void DispatchIndexRecord(VRK::Net::IndexRecord* record) override { m_seen.DispatchIndexRecord(record); }
    void DispatchWatchRecord(VRK::Net::BroadCastRecord* record) override { m_seen.DispatchWatchRecord(record); }
    void DispatchTerRecord(VRK::Net::TerRecord* record) override { m_seen.DispatchTerRecord(record); }
    void DispatchBroadCastRecord(const VRK::Net::ContractKey* key) override { m_seen.DispatchBroadCastRecord(key); }
    void DispatchEventRecord(const VRK::Net::ContractKey* key, const VRK::Net::BroadCastEventRecord* record) override
    {
        m_seen.DispatchEventRecord(key, record);
    }
    std::uint16_t CallMessageCallbacks(VRK::Base::CTagValueReader& reader, std::uint16_t savedPosition) override
    {
        return m_seen.CallMessageCallbacks(reader, savedPosition);
    }

    std::vector<double> ltps;

private:
    CQuoteDrain*& m_drain;
    bool m_reentered = false;
    VRK::Net::CRecordingPluginDispatch m_seen;
};

TEST(QuoteDrain, ADrainRunFromInsideACallbackLeavesTheRecordsToTheDrainAlreadyRunning)
{
    VRK::Net::SessionHub net;
    CQuoteDrain* running = nullptr;
    ReenteringSink sink(running);
    CQuoteDrain drain(&net, &sink);
    running = &drain;
    // More than one bite, so the inner drain would have had records of its own to take.
    constexpr int kContracts = 150;
    for (int i = 0; i < kContracts; ++i) {
        auto record = MakeKeyedRecord<VRK::Net::BroadCastRecord>(MakeContractKey("NSEFO", std::to_string(35000 + i)));
        record.LTP = i;
        net.Feed().DepthQueue().Push(record);
    }

    drain.Drain();
    ASSERT_EQ(sink.ltps.size(), static_cast<std::size_t>(kContracts));
    for (int i = 0; i < kContracts; ++i)
        EXPECT_DOUBLE_EQ(sink.ltps[static_cast<std::size_t>(i)], i) << "record " << i;
    EXPECT_EQ(drain.DrainedRecords(), static_cast<std::size_t>(kContracts));
    EXPECT_EQ(net.Feed().DepthQueue().Pending(), 0u);
}

TEST(QuoteDrain, WithoutQueuesOrSinkADrainOnlyCountsItsRun)
{
    CQuoteDrain noQueues(nullptr, nullptr);
    noQueues.Drain();
    EXPECT_EQ(noQueues.Runs(), 1);
    EXPECT_EQ(noQueues.DrainedRecords(), 0u);

    // Without a sink the records are taken all the same, so the queues do not grow.
    VRK::Net::SessionHub net;
    CQuoteDrain noSink(&net, nullptr);
    net.Feed().DepthQueue().Push(MakeKeyedRecord<VRK::Net::BroadCastRecord>(MakeContractKey("NSEFO", "35001")));
    noSink.Drain();
    EXPECT_EQ(net.Feed().DepthQueue().Pending(), 0u);
}

TEST(QuoteDrain, FiguresAreShownOnlyWhenTheyMoveAndM2MFollowsTheChosenMark)
{
    struct Step {
        const char* name;
        PositionTotals totals;
        bool expiry;
        std::vector<int> shown;  // the commands written, in order
        double m2m;
        std::int32_t buy, sell;
        std::string net;  // the last net text written, trimmed ("" when none)
    };
    using namespace VRK::UI;
    PositionTotals day;
    day.DayMTM = -1234;
    day.TotalMTM = 500;
    day.LongQty = 150;
    day.ShortQty = 50;
    PositionTotals sellMoves = day;
    sellMoves.ShortQty = 70;
    PositionTotals tiny = sellMoves;
    tiny.TotalMTM = 500 + 1e-10;
    const std::vector<Step> steps = {
        {"first totals",
         day,
         false,
         {kCornerM2M, kCornerTotalBuyQty, kCornerNetQty, kCornerTotalSellQty, kCornerNetQty},
         -1234,
         150,
         50,
         "100"},
        {"unchanged", day, false, {}, -1234, 150, 50, ""},
        {"expiry mark", day, true, {kCornerM2M}, 500, 150, 50, ""},
        {"sell moves", sellMoves, true, {kCornerTotalSellQty, kCornerNetQty}, 500, 150, 70, "80"},
        {"below the tolerance", tiny, true, {}, 500, 150, 70, ""},
    };
    CQuoteDrain drain(nullptr, nullptr);
    std::vector<std::pair<int, std::string>> written;
    const CQuoteDrain::ShowFigure show = [&](int command, const std::string& text) {
        written.emplace_back(command, text);
    };
    for (const Step& step : steps) {
        written.clear();
        const bool changed = drain.ShowTotals(step.totals, step.expiry, show);
        std::vector<int> commands;
        std::string net;
        for (const auto& [command, text] : written) {
            commands.push_back(command);
            if (command == kCornerNetQty)
                net = QString::fromStdString(text).trimmed().toStdString();
        }
        EXPECT_EQ(net, step.net) << step.name;
        EXPECT_EQ(commands, step.shown) << step.name;
        EXPECT_EQ(changed, !step.shown.empty()) << step.name;
        EXPECT_DOUBLE_EQ(drain.ShownM2M(), step.m2m) << step.name;
        EXPECT_EQ(drain.ShownBuyQty(), step.buy) << step.name;
        EXPECT_EQ(drain.ShownSellQty(), step.sell) << step.name;
    }
}

}  // namespace
}  // namespace VRK::KORV
