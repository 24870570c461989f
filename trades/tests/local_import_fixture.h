#pragma once
// The trade book's import over a real store in a temp folder: a file of known clients' trades
// mapped by its header, a scripted message box, a recording engine, and the store's file read
// back by a second store as a restart would read it.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/time_util.h"
#include "positions/manual_trades/manual_client_ids.h"
#include "positions/manual_trades/manual_trade_profile.h"
#include "positions/manual_trades/tests/manual_trade_test_support.h"
#include "trades/local_trade_import.h"
#include "trades/tests/import_host_fake.h"
#include "ui/message_box.h"

namespace VRK::KORV::Testing {

inline std::string FieldString(const char* field, std::size_t n) { return std::string(FieldText(field, n)); }

class LocalImportFixture : public ::testing::Test {
protected:
    LocalImportFixture()
    {
        store.SetRootFolder(folder.Path);
        store.SetLocalTradeSwitch({&localTrade, nullptr});
        EXPECT_TRUE(store.Load("ManualTrade"));
        clients.SetFolder(folder.Path + "/CSV/ManualTradeFormateSet");
        clients.LoadOrSaveManualClientIds(true);
        clients.Add("C1");
        settings.Header = true;
        auto map = [&](int row, const char* column, const char* format = "") {
            settings.Mapping[row] = {column, format, ""};
        };
        map(kFieldClientID, "ClientID");
        map(kFieldSide, "Side");
        map(kFieldQuantity, "Qty");
        map(kFieldPrice, "Price");
        map(kFieldExchange, "Exchange");
        map(kFieldSymbol, "Symbol");
        map(kFieldSecurityType, "Type");
        map(kFieldExpiryDate, "Expiry");
        map(kFieldExchangeTradeTime, "Time", "yyyyMMdd-HH:mm:ss");
        for (TradeRecord* t : {&settings.Values.Default, &settings.Values.Fixed})
            t->KORVTradeID = t->KORVOrderID = t->OrderID = -1;
        settings.ImportCounter = 100;
        services.Box = &box;
        services.Store = &store;
        services.Engine = &engine;
        services.ClientIds = &clients;
        services.LoginId = "DEALER1";
        services.NowNs = [] { return VRK::Util::MakeUtcTime(2026, 3, 7, 12, 0, 0) * 1'000'000'000; };
        services.Host = &host;
    }
    std::string Write(const std::string& text)
    {
        const std::string path = folder.Path + "/trades.csv";
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    static std::string Line(const char* client, const char* side, const char* qty,
                            const char* time = "20260307-09:15:00")
    {
        return std::string(client) + "," + side + "," + qty + ",101.5,NSECM,RELIANCE,EQ,," + time + "\n";
    }
    // Trades of the known client, one a second from 09:15:00.
    std::string Trades(int count) const
    {
        std::string text = header;
        for (int i = 0; i < count; ++i) {
            char time[32];
            std::snprintf(time, sizeof time, "20260307-09:%02d:%02d", 15 + i / 60, i % 60);
            text += Line("C1", i % 2 ? "Sell" : "Buy", std::to_string(1 + i).c_str(), time);
        }
        return text;
    }
    std::vector<std::uint8_t> StoreBytes()
    {
        store.SaveDirtyTrades();
        return ReadBytes(folder.StoreFile());
    }
    // The trades a program started now would find: the store's file as it stands on disk,
    // copied aside (this store keeps it open) and loaded by a store of its own.
    std::size_t TradesOnDisk() const
    {
        ManualTradeFolder restart;
        std::filesystem::create_directories(restart.StoreFolder());
        std::filesystem::copy_file(folder.StoreFile(), restart.StoreFile());
        std::atomic<bool> on{true};
        CManualTradeProfile reader(nullptr, FixedNowNs);
        reader.SetRootFolder(restart.Path);
        reader.SetLocalTradeSwitch({&on, nullptr});
        reader.Load("ManualTrade");
        return reader.TradeCount();
    }
    // The trades fed to the positions, in order: what the store took as new.
    std::vector<TradeRecord> Fed() const
    {
        std::vector<TradeRecord> trades;
        for (const FedTrade& fed : engine.Fed)
            trades.push_back(fed.Trade);
        return trades;
    }

    ManualTradeFolder folder;
    std::atomic<bool> localTrade{true};
    CRecordingEngine engine;
    CManualTradeProfile store{&engine, FixedNowNs};  // the store feeds the positions what it takes
    CManualClientIds clients;
    TradeImportSettings settings;
    VRK::UI::CScriptedMessageBox box;
    LocalTradeImportServices services;
    CRecordingImportHost host;
    int& positionNotices = host.PositionNotices;
    std::vector<std::string>& popups = host.Popups;
    const std::string header = "ClientID,Side,Qty,Price,Exchange,Symbol,Type,Expiry,Time\n";
};

}  // namespace VRK::KORV::Testing
