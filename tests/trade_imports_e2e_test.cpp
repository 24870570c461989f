// The imports against the loopback servers' masters, as the program asks them: the import
// worker's trades find their contracts through the session (kinds 14 and 0) and reach the
// store once; a net-position file's contracts are found by their names in the script-id
// index, and a file naming one unknown contract books nothing.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/manual_trade_program.h"
#include "app/session_root.h"
#include "base/session_codes/window_messages.h"
#include "base/tests/packed_value.h"
#include "net/broadcast/session_hub.h"
#include "net/tests/net_test_util.h"
#include "net/tests/recording_frame.h"
#include "positions/manual_trade_messages.h"
#include "positions/manual_trades/manual_client_ids.h"
#include "positions/manual_trades/manual_trade_auto_import.h"
#include "positions/manual_trades/manual_trade_profile.h"
#include "positions/net_position_manager.h"
#include "positions/tests/position_notice_sink_fake.h"
#include "tests/loopback_end_to_end.h"
#include "trades/net_position_import.h"
#include "trades/trade_import_settings.h"

using VRK::Testing::ByValue;

namespace VRK::Testing {
namespace {

using namespace VRK::Net;
using VRK::Net::Test::WaitUntil;
namespace fs = std::filesystem;

// The main frame's handler of the imports' trades, on the sender's thread (the store locks).
class StoreFrame final : public VRK::Platform::IClosableMessageTarget {
public:
    // Holds references only, so the store and the engine must outlive the frame.
    StoreFrame(KORV::CManualTradeProfile& store, KORV::INetPositionEngine& engine) : m_store(store), m_engine(engine) {}
    // Refuses posted messages. A trade has to come through SendMessage, whose caller waits for the
    // result, so the record pointer stays valid while it is read.
    bool PostMessage(std::uint32_t, VRK::Platform::WPARAM, VRK::Platform::LPARAM) override { return false; }
    // The message number is ignored: whatever is sent here is taken as a trade change, with the
    // kind in the first parameter and a TradeRecord's address in the second. The store's answer
    // goes back to the sender.
    VRK::Platform::LRESULT SendMessage(std::uint32_t, VRK::Platform::WPARAM kind, VRK::Platform::LPARAM record) override
    {
        return KORV::ApplyManualTradeChange(m_store, m_engine, static_cast<std::int32_t>(kind),
                                            *reinterpret_cast<const KORV::TradeRecord*>(record));
    }
    void Close() override {}
    bool IsClosed() const override { return false; }

private:
    KORV::CManualTradeProfile& m_store;
    KORV::INetPositionEngine& m_engine;
};

class TradeImportsEndToEnd : public VRK::Loopback::Testing::LoopbackEndToEnd {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(StartServers("korvu_imports"));
        FreePostedPayloads(frame);
        // The store is built on the engine that the root is also given below, so downloaded and
        // imported trades meet in one set of positions.
        store = std::make_unique<KORV::CManualTradeProfile>(&engine);
        KORV::SessionRootSeams seams;
        seams.MainFrame = &frame;
        seams.PositionEngine = &engine;
        // The session writes into this same store, which is why its count starts at the downloaded
        // trades and not at zero.
        seams.ManualTrades = &store->SessionStore();
        KORV::SessionRootOptions options;
        options.StoreFolder = root.string();
        options.ConfigIniPath = (root / "config.ini").string();
        sessions = std::make_unique<KORV::CSessionRoot>(seams, options);
        // Switched on before the log-in, so that it already holds when the day's trades arrive.
        sessions->Net().SetLocalTrade(true);
        store->SetRootFolder(root.string());
        // The lookup and the local-trade flag both belong to the root, and the store is handed
        // their addresses.
        store->SetContractLookup(&sessions->ContractLookup());
        store->SetLocalTradeSwitch({&sessions->Net().LocalTradeFlag(), nullptr});
        ASSERT_TRUE(sessions->LogIn(scenario->Options().LoginId, "pass-word-1", access->Address()));
        ASSERT_TRUE(WaitUntil([&] { return frame.Count(WM_LOGIN_COMPLETED) == 1; }));
        // The tests look contracts up at once, so the set-up ends only when the masters can answer
        // for a known one.
        ASSERT_TRUE(WaitUntil([&] { return sessions->ContractLookup().FindContract("NSECM", "1") != nullptr; }));
        // The day's three downloaded trades are local trades too.
        ASSERT_TRUE(WaitUntil([&] { return store->TradeCount() == kDownloaded; }));
    }
    // The store's trades that did not come with the download.
    std::vector<KORV::TradeRecord> Imported()
    {
        std::vector<KORV::TradeRecord> all, imported;
        store->GetLocalTrades("All", all);
        // Feature 14 tells an imported trade from a downloaded one. The filter works on a list the
        // store filled, not on the store itself.
        for (const KORV::TradeRecord& t : all)
            if (t.Feature == 14)
                imported.push_back(t);
        return imported;
    }
    // The base count the tests measure against: a refused file leaves it at 3, and one booked
    // position makes it 4.
    static constexpr std::size_t kDownloaded = 3;
    void TearDown() override
    {
        // The import is stopped before the root and the store it works with are taken down.
        store->StopAutoImport();
        EXPECT_TRUE(sessions->Shutdown());
        sessions.reset();
        store.reset();
        LoopbackEndToEnd::TearDown();
    }

    VRK::Platform::CRecordingTarget frame;
    KORV::Testing::CRecordingNoticeSink notices;
    // Takes the address of the sink, so the sink has to be declared above it: members are built in
    // order and destroyed in reverse.
    KORV::CNetPositionManager engine{&notices};
    std::unique_ptr<KORV::CManualTradeProfile> store;
    std::unique_ptr<KORV::CSessionRoot> sessions;
};

TEST_F(TradeImportsEndToEnd, TheWorkersTradesFindTheirContractsThroughTheSession)
{
    const fs::path sets = root / "CSV/ManualTradeFormateSet";
    fs::create_directories(sets);
    {
        // The inner block closes the stream, so the whole format set is on disk before the first
        // pass reads it.
        std::ofstream set(sets / "Drop.CSV", std::ios::binary);
        set << "Header=true,FileNameFormat=,FilePath=" << (root / "drop.csv").string() << ",AutoImport=true\r\n";
        // Indexed by field number. Fields left null are still written as rows with an empty column
        // name, so every row keeps its place. The names are lower case while the file's header has
        // "Symbol" and "Qty", so they have to match without regard to case.
        const char* columns[38] = {};
        columns[KORV::kFieldExchangeTradeID] = "tradeid";
        columns[KORV::kFieldExchangeTradeTime] = "time";
        columns[KORV::kFieldExchange] = "exchange";
        columns[KORV::kFieldSecurityType] = "type";
        columns[KORV::kFieldSymbol] = "symbol";
        columns[KORV::kFieldClientID] = "clientid";
        columns[KORV::kFieldSide] = "side";
        columns[KORV::kFieldQuantity] = "qty";
        columns[KORV::kFieldPrice] = "price";
        for (int row = 0; row < 38; ++row)
            set << "Row" << row << "," << (columns[row] ? columns[row] : "") << ",,\r\n";
    }
    // A1 names a symbol the masters have, A2 one they lack. Neither row gives a security id, so
    // A1's can only come from the contract found for it.
    std::ofstream(root / "drop.csv", std::ios::binary)
        << "TradeId,Time,Exchange,Type,Symbol,ClientID,Side,Qty,Price\n"
        << "A1,20260307-09:15:00,NSECM,EQ,SYM2,C1,Buy,10,101\n"
        << "A2,20260307-09:16:00,NSECM,EQ,NOSUCH,C1,Sell,4,99\n";

    StoreFrame storeFrame(*store, engine);
    KORV::AutoImportServices services;
    services.Frame = &storeFrame;
    KORV::CSessionContractLookup masters;
    masters.SetRoot(sessions.get());
    services.Master = &masters;
    services.FormatSetFolder = sets.string();
    // The services are handed over before the first pass, which needs the frame, the masters and
    // the folder. The passes are called directly here, so their results can be read without
    // waiting.
    store->AutoImport().Prepare(services);
    store->AutoImport().RunPass();
    // Runs over the same unchanged file; the count of two below shows that nothing was booked
    // twice.
    store->AutoImport().RunPass();  // quiet: nothing more

    const std::vector<KORV::TradeRecord> stored = Imported();
    // Both rows are stored: an unknown contract does not drop a trade here, unlike in the
    // net-position import below.
    ASSERT_EQ(stored.size(), 2u);
    const KORV::TradeRecord* known = nullptr;
    // Picked by trade id, so the test does not depend on the store's order.
    for (const KORV::TradeRecord& t : stored)
        if (KORV::FieldText(t.ExchangeTradeID, sizeof t.ExchangeTradeID) == "A1")
            known = &t;
    ASSERT_NE(known, nullptr);
    // Looks the stored id up again and compares the symbol, which proves the trade was tied to the
    // right contract and not merely given some id.
    const KORV::MasterRecord* contract =
        sessions->ContractLookup().FindContract("NSECM", KORV::FieldText(known->SecurityID, sizeof known->SecurityID));
    ASSERT_NE(contract, nullptr);
    EXPECT_EQ(KORV::FieldText(contract->Symbol, sizeof contract->Symbol), "SYM2");
    EXPECT_TRUE(store->ManualClientIds().Contains("C1"));
}

TEST_F(TradeImportsEndToEnd, NetPositionsBookByContractNameOrNotAtAll)
{
    // Builds one row with values of 100 a unit bought and 110 a unit sold. For SYM2 with 10 bought
    // and 4 sold, the quantities and values read 10,0,1000 and 4,0,440.
    auto line = [](const char* symbol, const char* expiry, int buy, int sell) {
        return std::string("NSECM,1,C1,") + symbol + "," + expiry + "," + std::to_string(buy) + ",0," +
               std::to_string(buy * 100) + "," + std::to_string(sell) + ",0," + std::to_string(sell * 110) +
               ",EQ,,0,0,0,1,1772870400,U1,M1,MB1,0\n";
    };
    const std::string path = (root / "positions.csv").string();
    KORV::TradeImportSettings settings;
    StoreFrame storeFrame(*store, engine);
    // The program's contracts; no plug-ins, no notice.
    struct SessionContracts final : KORV::INetPositionImportHost {
        explicit SessionContracts(KORV::CSessionRoot& root) : Root(root) {}
        const KORV::MasterRecord* FindContract(const KORV::NetPositionLine& p) override
        {
            // Uses the program's own lookup on the logged-in root, so the test covers the real
            // matching by name.
            return KORV::FindNetPositionContract(Root, p);
        }
        void AdjustLayout() override {}
        void PositionsChanged() override {}
        void Popup(const std::string&) override {}
        KORV::CSessionRoot& Root;
    } host(*sessions);
    KORV::NetPositionImportServices services;
    services.Frame = &storeFrame;
    services.Host = &host;

    // The good row comes first on purpose: booking row by row would already have stored it when
    // the unknown SYM9 is met. The unnamed stream closes at the end of the statement, before the
    // import opens the file.
    std::ofstream(path, std::ios::binary) << "Exchange,SecurityID\n" << line("SYM2", "1", 10, 4) << line("SYM9", "777", 1, 0);
    KORV::NetPositionImportResult result = KORV::ImportNetPositions(path, settings, services);
    ASSERT_EQ(result.Errors.size(), 1u);
    EXPECT_EQ(store->TradeCount(), kDownloaded);

    // Opening the file again empties it, so only the good row is left.
    std::ofstream(path, std::ios::binary) << "Exchange,SecurityID\n" << line("SYM2", "1", 10, 4);
    result = KORV::ImportNetPositions(path, settings, services);
    EXPECT_TRUE(result.Errors.empty());
    EXPECT_EQ(result.Booked, 1);
    EXPECT_EQ(store->TradeCount(), kDownloaded + 1);
    std::vector<KORV::TradeRecord> all, stored;
    store->GetLocalTrades("All", all);
    // The position is booked as one trade of the net quantity, 10 - 4 = 6, and is found by that
    // number.
    for (const KORV::TradeRecord& t : all)
        if (t.Quantity == 6)
            stored.push_back(t);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(KORV::FieldText(stored[0].SecurityID, sizeof stored[0].SecurityID), "1");
    EXPECT_EQ(ByValue(stored[0].Quantity), 6);
    // The price is the net value over the net quantity: 440 - 1000 = -560, divided by -6, gives
    // about 93.33. Both signs are negative because more was bought than sold, so the price comes
    // out positive.
    EXPECT_DOUBLE_EQ(ByValue(stored[0].Price), (4 * 110 - 10 * 100) / -6.0);
}

}  // namespace
}  // namespace VRK::Testing
