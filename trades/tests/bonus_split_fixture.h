#pragma once
// The corporate-action dialog's world in a temp folder: a manual-trade store the rules reach
// through the landed dispatcher (32051 -> SaveTrade), a corporate-action store, a scripted
// box, a small master, a settlement request that can be set, and the 32133 answers kept
// apart from the trades.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <optional>

#include "corporate_action_test_support.h"
#include "plugins/plugin_dispatch_services.h"
#include "plugins/plugin_host.h"
#include "positions/manual_trades/manual_trade_profile.h"
#include "trades/bonus_split_rules.h"
#include "ui/message_box.h"

namespace VRK::KORV::Testing {

class BonusSplitStoreServices final : public VRK::Plugins::IPluginDispatchServices {
public:
    explicit BonusSplitStoreServices(CManualTradeProfile& store) : m_store(store) {}
    IManualTradeOperations* ManualTrades() override { return &m_store; }
    void MarkIfExpired(TradeRecord& trade) override { m_store.MarkIfExpired(trade); }

private:
    CManualTradeProfile& m_store;
};

inline const std::int64_t kBonusDay = Day(2024, 6, 27);
// The host clock: 28 June 2024, 10:00 IST, so yesterday is the action's day.
inline const std::int64_t kHostNow = Day(2024, 6, 28) + 4 * 3600 + 1800;

// The fixture is also the dialog's sources: its master, its settlement request (which the
// rules' end clears) and the selector's contract.
class BonusSplitWorld : public ::testing::Test, public IBonusSplitSources {
public:
    void SetUp() override
    {
        char pattern[] = "/tmp/korvu_bonus_split_XXXXXX";
        folder = ::mkdtemp(pattern);
        trades.SetRootFolder(folder.string());
        trades.SetLocalTradeSwitch({&localTrade, nullptr});
        ASSERT_TRUE(trades.Load("ManualTrade"));
        OpenActions();
        dispatcher.SetDispatchServices(&dispatchServices);
        host.Forward = [this](VRK::Base::CTagValueMessage& m) {
            m.Finish();
            VRK::Base::CTagValueReader reader(m.GetData(), m.GetSize());
            if (reader.Frame() && reader.GetCode() == kSettlementResultCode)
                answers.emplace_back(m.GetData(), m.GetData() + m.GetSize());
            else
                dispatcher.HandlePluginData(m);
        };
        host.Since = [this](std::int64_t day, std::string_view contract) {
            return trades.FindTradesSince(day, contract);
        };
        host.Action = [this](std::string_view key) { return trades.FindActionTrades(key); };
        SetFieldText(abc.Exchange, "NSECM");
        SetFieldText(abc.Symbol, "ABC");
    }
    void TearDown() override
    {
        trades.Close();
        actions->Close();
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
        std::filesystem::remove_all(folder);
    }
    // The store as a restart finds it.
    void OpenActions()
    {
        if (actions)
            actions->Close();
        actions = std::make_unique<CBonusSplitProfile>();
        actions->SetRootFolder(folder.string());
        ASSERT_TRUE(actions->Load("BonusSplit", true));
    }
    BonusSplitServices Services()
    {
        BonusSplitServices s;
        s.Host = &host;
        s.Store = actions.get();
        s.Box = &box;
        s.Now = [] { return kHostNow; };
        s.Sources = this;
        s.TradeClock = ActionStartNs;
        return s;
    }
    std::optional<int> AskMaster(MasterRequest& r, MasterTextList* list, std::int32_t) override
    {
        if (!masterBound)
            return std::nullopt;
        ++masterAsked[r.Kind];
        switch (r.Kind) {
        case kMasterHasSegment:
            return r.S[kReqSegment] == "NSECM" ? 0 : 1;
        case kMasterSymbolContract:
            r.Result = r.S[kReqSegment] == "NSECM" && r.S[kReqSymbol] == "ABC" ? &abc : nullptr;
            return r.Result != nullptr ? 0 : 1;
        case kMasterTreeContract:  // the symbol alone finds its contract
            r.Result = r.S[kReqSymbol] == "ABC" ? &abc : nullptr;
            return r.Result != nullptr ? 0 : 1;
        case kMasterPermittedSegments:
            if (list != nullptr && std::string("NSECM").find(r.S[kReqFilter]) != std::string::npos)
                list->push_back("NSECM");
            return list != nullptr && !list->empty() ? 0 : 1;
        case kMasterListSymbols:
            if (list != nullptr && std::string("ABC").rfind(r.S[kReqFilter], 0) == 0)
                list->push_back("ABC");
            return list != nullptr && !list->empty() ? 0 : 1;
        default:
            return 1;
        }
    }
    std::optional<std::int64_t> SettlementDate() override { return settlement; }
    void ClearSettlement() override
    {
        settlement.reset();
        ++settlementCleared;
    }
    std::pair<std::string, std::string> SelectorContract() override { return selectorContract; }
    void Buy(const char* id, std::int32_t quantity, std::int64_t day, const char* symbol = "ABC")
    {
        TradeRecord t = MakeHeld(id, 1, quantity, day, symbol);
        trades.SaveTrade(t, false);
    }
    std::int64_t Net(const char* symbol = "ABC")
    {
        std::int64_t net = 0;
        for (const TradeRecord& t : trades.FindTradesSince(Day(2030, 1, 1), std::string("NSECM") + symbol))
            net += t.Side == 1 ? t.Quantity : -t.Quantity;
        return net;
    }
    // A restart: the store read again from its file (rules made before hold the old one).
    LiveActionList Restart()
    {
        OpenActions();
        return actions->Live();
    }
    std::filesystem::path StoreFile() const { return folder / "Data/Profile/BonusSplit/BonusSplit.qrf"; }

    std::filesystem::path folder;
    std::atomic<bool> localTrade{true};
    CManualTradeProfile trades{nullptr, ActionStartNs};
    std::unique_ptr<CBonusSplitProfile> actions;
    BonusSplitStoreServices dispatchServices{trades};
    VRK::Plugins::CPluginHost dispatcher;
    CRecordingActionHost host;
    VRK::UI::CScriptedMessageBox box;
    MasterRecord abc{};
    bool masterBound = true;  // false: the master export is not bound
    std::map<int, int> masterAsked;
    std::optional<std::int64_t> settlement;
    // The exchange and symbol the selector last named, as the program's link hands them.
    std::pair<std::string, std::string> selectorContract;
    int settlementCleared = 0;
    std::vector<std::vector<std::uint8_t>> answers;  // 32133
};

// A bonus 1:1 on the day of the fixture's clock less a day.
inline BonusSplitEntry BonusEntry()
{
    BonusSplitEntry e;
    e.Date = {2024, 6, 27};
    e.Exchange = "NSECM";
    e.Symbol = "ABC";
    e.OperatorIndex = kActionBonus;
    e.OperatorText = "BONUS";
    e.FirstRatio = "1";
    e.SecondRatio = "1";
    return e;
}

}  // namespace VRK::KORV::Testing
