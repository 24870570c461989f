// Trades, contract prices and end-of-day positions against a real security master.

#include <gtest/gtest.h>

#include <any>

#include "base/code_tables.h"
#include "base/master/master_index.h"
#include "base/records/trade_store.h"
#include "base/tags.h"
#include "base/tests/master_fixture.h"
#include "base/tests/packed_value.h"
#include "net/access/access_dispatch.h"
#include "net/orders/trade_messages.h"
#include "net/tests/position_seams_fakes.h"
#include "net/tests/session_handlers_test_support.h"
#include "net/wire/tag_fields.h"

using VRK::Testing::ByValue;

namespace VRK::Net::Test {
namespace {

using VRK::KORV::MasterRecord;
using VRK::KORV::Testing::ContractFields;
using VRK::KORV::Testing::MakeRecord;
using VRK::KORV::Testing::ServerMessage;
using VRK::KORV::Testing::TempFolder;

struct TradeFixture : ::testing::Test {
    TradeFixture()
    {
        VRK::KORV::CVRKMaster* master = masters.GetOrCreate("NSEFO");
        master->SetMasterFolder(dir.Path.string());
        master->SetSequentialLoad(true);
        EXPECT_TRUE(master->OpenMasterFile("NSEFO", 0));
        ServerMessage record(MakeRecord(ContractFields{.SecurityID = "35001",
                                                       .ExpiryDate = "27MAR2025",
                                                       .Strike = 22000,
                                                       .Underlying = "NIFTY 50",
                                                       .RecordNo = 1,
                                                       .Sequence = 1,
                                                       .Stamp = 10}));
        std::int32_t outcome = 0;
        contract = master->ApplyServerRecord(record.Reader, outcome);
        EXPECT_NE(contract, nullptr);

        net.Login().SetSelectedServer("SERVER1");
        ctx.Net = &net;
        ctx.Session = &flags;
        ctx.Trades = &trades;
        ctx.PositionTrades = &positionTrades;
        ctx.Masters = &masters;
        ctx.Positions = &positions;
        ctx.ManualTrades = &manual;
        ctx.PositionMessages = &positionMessages;
        ctx.PushEvent = [this](std::unique_ptr<LogQueueItem> item) { events.push_back(std::move(item)); };
        handler = std::make_unique<CTradeMessages>(ctx);
    }

    TempFolder dir;
    VRK::KORV::MasterStoreMap masters;
    const MasterRecord* contract = nullptr;
    SessionHub net;
    SessionFlags flags;
    VRK::KORV::CVRKTrade trades;
    VRK::KORV::CVRKPositionTrade positionTrades;
    VRK::KORV::CRecordingPositionEngine positions;
    VRK::KORV::CRecordingManualTrades manual;
    CRecordingPositionMessages positionMessages;
    std::vector<std::unique_ptr<LogQueueItem>> events;
    TradeMessagesContext ctx;
    std::unique_ptr<CTradeMessages> handler;
};

TEST_F(TradeFixture, APriceUpdateChangesOnlyTheFieldsItCarries)
{
    VRK::KORV::CVRKMaster* master = masters.Find("NSEFO");
    master->ChangeRecord(contract, [](MasterRecord& m) {
        m.UpperBand = 1;
        m.LowerBand = 2;
        m.PrevClose = 3;
        m.PrevOpenInterest = 4;
    });
    MessageBuilder m(MSG_CONTRACT_PRICES);
    // An unknown contract first: its price must not reach the next record.
    m.Value<double>(Tag::LowerBand, 777).Text(Tag::Exchange, "NSEFO").Text(Tag::SecurityID, "99999").End();
    m.Value<double>(Tag::UpperBand, 101.25).Text(Tag::Exchange, "NSEFO").Text(Tag::SecurityID, "35001").End();
    m.Value<double>(Tag::ClosePrice, 5).Text(Tag::Exchange, "BSEFO").Text(Tag::SecurityID, "35001").End();  // no store
    handler->OnContractPrices(m.Reader());
    EXPECT_EQ(ByValue(contract->UpperBand), 101.25);
    EXPECT_EQ(ByValue(contract->LowerBand), 2);
    EXPECT_EQ(ByValue(contract->PrevClose), 3);
    EXPECT_EQ(ByValue(contract->PrevOpenInterest), 4);
    EXPECT_EQ(ByValue(contract->UpdateStamp), 10);
}

TEST_F(TradeFixture, ATradeTakesStrikeAndExpiryFromTheMaster)
{
    MessageBuilder m(MSG_TRADE_DOWNLOAD_RECORD);
    m.Int(Tag::KORVTradeID, 5).Text(Tag::ExchangeOrderID, "O1").Text(Tag::ExchangeTradeID, "T1").End();
    m.Text(Tag::Exchange, "NSEFO")
        .Text(Tag::SecurityID, "35001")
        .Value<double>(Tag::StrikePrice, 21000)
        .Text(Tag::ExpiryDate, "WRONG");
    handler->OnTrade(m.Reader(), false);
    ASSERT_EQ(positions.fed.size(), 1u);
    const VRK::KORV::TradeRecord& fed = positions.fed[0].trade;
    EXPECT_EQ(ByValue(fed.Master), contract);
    EXPECT_EQ(ByValue(fed.StrikePrice), 22000);
    EXPECT_EQ(FieldText(fed.ExpiryDate), "27MAR2025");
    const auto stored = trades.CopyOwnerTrades("SERVER1");
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(ByValue(stored.begin()->second.StrikePrice), 22000);
}

TEST_F(TradeFixture, ClientChangeReachesTheStoredTrade)
{
    MessageBuilder t(MSG_TRADE_DOWNLOAD_RECORD);
    t.Int(Tag::KORVTradeID, 5)
        .Text(Tag::ExchangeOrderID, "O1")
        .Text(Tag::ExchangeTradeID, "T1")
        .End()
        .Text(Tag::ClientID, "OLD");
    handler->OnTrade(t.Reader(), false);
    MessageBuilder change(MSG_TRADE_CLIENT_CHANGE);
    change.Text(Tag::ClientID, "NOBODY")
        .Int(Tag::KORVTradeID, 6)
        .Text(Tag::ClientID, "NONE")
        .Int(Tag::KORVTradeID, 5)
        .Int(Tag::OrderID, 1)
        .Text(Tag::ClientID, "NEW");
    handler->OnTradeClientChange(change.Reader());
    EXPECT_EQ(FieldText(trades.CopyOwnerTrades("SERVER1").at(5).ClientID), "NEW");
}

TEST_F(TradeFixture, PositionTradesReachTheMainFrameOnlyBeforeTheLoginReply)
{
    const auto send = [&](std::int32_t id) {
        MessageBuilder m(MSG_POSITION_TRADE);
        m.Int(Tag::KORVTradeID, id)
            .Text(Tag::ExchangeTradeID, "P" + std::to_string(id))
            .End()
            .Text(Tag::Exchange, "NSEFO");
        handler->OnPositionTrade(m.Reader());
    };
    send(1);
    flags.LoggedIn = true;
    send(2);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]->Kind, LOG_QUEUE_POSITION_TRADE);
    EXPECT_EQ(ByValue(std::any_cast<VRK::KORV::TradeRecord>(events[0]->Payload).KORVTradeID), 1);
    EXPECT_EQ(positionTrades.CopyUserTrades("SERVER1").size(), 2u);
}

MessageBuilder EodMessage(std::int32_t recordNumber, std::int32_t buy, double buyAmount, std::int32_t sell,
                          double sellAmount, double multiplier)
{
    MessageBuilder m(MSG_EOD_POSITION);
    m.Int(Tag::ServerRecordNumber, recordNumber)
        .Text(Tag::Exchange, "NSEFO")
        .Text(Tag::SecurityID, "35001")
        .Text(Tag::SecurityType, "OPTIDX");
    m.Text(Tag::Symbol, "NIFTY").Text(Tag::ClientID, "C1").Text(Tag::UserID, "");
    m.Int(Tag::BuyQuantity, buy)
        .Value<double>(Tag::BuyAmount, buyAmount)
        .Int(Tag::SellQuantity, sell)
        .Value<double>(Tag::SellAmount, sellAmount);
    m.Value<double>(Tag::Multiplier, multiplier);
    return m;
}

TEST_F(TradeFixture, MergedEndOfDayNetValues)
{
    net.SetMergeExpiry(true);
    const struct {
        std::int32_t buy;
        double buyAmount;
        std::int32_t sell;
        double sellAmount;
        double multiplier;
        std::int32_t netQuantity;
        double netAmount, netAverage;
    } cases[] = {
        {100, 10000, 40, 4200, 1, 60, -5800, 5800.0 / 60},
        {50, 5000, 50, 5100, 1, 0, 100, 0},  // flat: no division by zero
        {10, 1000, 0, 0, 0, 10, -1000, 0},   // no multiplier
    };
    int number = 0;
    for (const auto& c : cases) {
        auto m = EodMessage(++number, c.buy, c.buyAmount, c.sell, c.sellAmount, c.multiplier);
        handler->OnEodPosition(m.Reader());
        const EodPositionRecord p = positionMessages.EodPositions().back().record;
        EXPECT_EQ(p.NetQuantity, c.netQuantity) << number;
        EXPECT_DOUBLE_EQ(p.NetAmount, c.netAmount) << number;
        EXPECT_NEAR(p.NetAveragePrice, c.netAverage, 1e-9) << number;
        EXPECT_EQ(p.BuyQuantity, 0) << number;
        EXPECT_EQ(p.BuyAmountCopy, c.buyAmount) << number;
        EXPECT_EQ(FieldText(p.UserID), "C1") << number;  // the client id stands in for an empty user id
    }
}

TEST_F(TradeFixture, EndOfDayPositionsAfterTheStartMessageStayWithTheSession)
{
    auto before = EodMessage(1, 10, 1000, 0, 0, 1);
    handler->OnEodPosition(before.Reader());
    MessageBuilder start(MSG_EOD_POSITIONS_START);
    handler->OnEodPositionsStart(start.Reader());
    auto after = EodMessage(2, 10, 1000, 0, 0, 1);
    handler->OnEodPosition(after.Reader());
    EXPECT_EQ(positionMessages.EodPositions().size(), 1u);
    EXPECT_EQ(positionMessages.Recalcs(), 1);
    ASSERT_EQ(handler->EodPositions().size(), 1u);
    // Not in the master's name index: marked so it is not looked up again.
    EXPECT_EQ(handler->EodPositions().at(2).SecurityID[0], '~');
    EXPECT_EQ(positionMessages.EodPositions()[0].record.InstrumentClass, VRK::Base::InstrumentClassFromText("OPTIDX"));
}

TEST_F(TradeFixture, MasterRecordsThroughTheDispatch)
{
    CAccessDispatch dispatch({});
    DispatchContext dctx;
    dctx.Masters = &masters;
    RegisterInlineRows(dispatch, dctx);
    ServerMessage added(MakeRecord(ContractFields{.SecurityID = "35002", .RecordNo = 2, .Sequence = 2, .Stamp = 11}));
    dispatch.OnMessage(added.Reader);
    ServerMessage otherSegment(MakeRecord(ContractFields{.Exchange = "MCX", .SecurityID = "1", .RecordNo = 1}));
    dispatch.OnMessage(otherSegment.Reader);  // no store: dropped
    EXPECT_NE(masters.Find("NSEFO")->FindSecurityByText("NSEFO", "35002"), nullptr);
    EXPECT_EQ(masters.Find("MCX"), nullptr);
}

}  // namespace
}  // namespace VRK::Net::Test
