#pragma once
// A session wired as the shell wires it (net/session/session_dispatch.h): the access client, its
// download sequence with its context, the message dispatch with every row, the trade and
// order handlers, all reaching stores, tables and seams that the test (or the benchmark)
// owns.

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "base/app_globals.h"
#include "base/records/order_store.h"
#include "base/records/trade_store.h"
#include "base/session_codes/exchange_tables.h"
#include "base/session_codes/window_messages.h"
#include "net/access/holiday_calendar.h"
#include "net/access/load_threads.h"
#include "net/access/login_requests.h"
#include "net/access/message_sequence.h"
#include "net/access/sequence_services.h"
#include "net/access/server_table.h"
#include "net/access/user_contract_store.h"
#include "net/broadcast/session_hub.h"
#include "net/session/session_dispatch.h"
#include "net/tests/position_seams_fakes.h"
#include "net/tests/sequence_services_fakes.h"
#include "net/wire/server_data_maps.h"
#include "platform/message_target.h"
#include "platform/tests/recording_target.h"

namespace VRK::Testing {

// The positions engine's calls, readable from the test's thread while the session runs.
// Thread: the session's threads count, any thread reads; the counters are atomics.
class CLockedPositionEngine : public VRK::KORV::INetPositionEngine {
public:
    void OnTrade(const VRK::KORV::TradeRecord&, std::int32_t) override { ++m_fed; }
    void ResetViews(std::int32_t) override { ++m_resets; }
    void AttachContracts() override { ++m_attached; }
    int Fed() const { return m_fed; }
    int Resets() const { return m_resets; }
    int Attached() const { return m_attached; }

private:
    std::atomic<int> m_fed{0}, m_resets{0}, m_attached{0};
};

struct LoginWorld {
    explicit LoginWorld(const std::string& root) : stores(root), configIni(root + "/config.ini") {}
    // The main frame's part: the texts of the notifications posted to it go with the world
    // (the session is gone by then).
    ~LoginWorld()
    {
        for (const auto& entry : frame.Entries())
            if (entry.message == VRK::Net::WM_SESSION_NOTIFICATION && !entry.sent) {
                delete reinterpret_cast<std::string*>(entry.wParam);
                delete reinterpret_cast<std::string*>(entry.lParam);
            }
    }

    // The download sequence's context over this world's stores, tables and seams.
    VRK::Net::SequenceContext Context()
    {
        VRK::Net::SequenceContext context;
        context.Tables = &tables;
        context.Net = &net;
        context.Permissions = &permissions;
        context.UserMasters = &userMasters;
        context.ContractRules = &contractRules;
        context.Login = &login;
        context.UserType = &userType;
        context.Servers = &servers;
        context.Flags = &loginFlags;
        context.Awaited = &awaited;
        context.Holidays = &holidays;
        context.Answers = &answers;
        context.Owner = &frame;
        context.Services = frontServices != nullptr ? frontServices : &services;
        context.PluginFolder = pluginFolder;
        context.Positions = &positions;
        context.ManualTrades = &manualTrades;
        context.Net = &net;
        context.Stores = &stores;
        context.ConfigIniPath = configIni;
        context.Settings = settings;
        return context;
    }

    VRK::Net::SessionTables tables;
    VRK::Net::UserMasterStore userMasters;
    VRK::Net::UserExchangePermissionStore permissions{userMasters};
    VRK::Net::UserContractStore contractRules;
    VRK::KORV::LoginInfo login;
    std::atomic<std::int32_t> userType{0};
    VRK::Net::ServerTable servers;
    VRK::Net::LoginState loginFlags;
    VRK::Net::AwaitedResponses awaited;
    VRK::Net::HolidayCalendar holidays;
    VRK::Net::SecondFactorAnswers answers;
    VRK::Net::DownloadStores stores;
    std::string configIni;
    VRK::Platform::CRecordingTarget frame;
    VRK::Net::CRecordingSequenceServices services;
    // When set, the sequence's services (standing in front of `services`, as the program's
    // plug-in inventory does); pluginFolder: where received plug-in files go.
    VRK::Net::ISequenceServices* frontServices = nullptr;
    std::string pluginFolder;
    CLockedPositionEngine positions;
    VRK::KORV::CRecordingManualTrades manualTrades;
    VRK::KORV::CVRKTrade trades;
    VRK::KORV::CVRKPositionTrade positionTrades;
    VRK::KORV::COrderCtrl orders;
    VRK::Net::SequenceSettings settings;
    // Last: its broadcast client, whose threads write the queues, goes first.
    VRK::Net::SessionHub net;
};

// A session of the world wired by the production assembly (CAccessSession).
// Thread: the test's thread makes, drives and ends it; the session runs its own threads.
class CLoginSession {
public:
    explicit CLoginSession(LoginWorld& world)
    {
        m_session.Sequence().Configure(world.Context());
        VRK::Net::SessionDispatchParts parts = VRK::Net::SessionPartsOf(m_session.Sequence());
        parts.Trades.Trades = &world.trades;
        parts.Trades.PositionTrades = &world.positionTrades;
        parts.Orders.Orders = &world.orders;
        m_session.Wire(std::move(parts));
    }

    VRK::Net::CaClient& Client() { return m_session; }
    VRK::Net::CAccessSession& Session() { return m_session; }
    VRK::Net::CDownloadSequence& Sequence() { return m_session.Sequence(); }
    VRK::Net::CTradeMessages& Trades() { return m_session.Dispatch()->Trades(); }

private:
    VRK::Net::CAccessSession m_session;
};

// Polls until the condition holds; false after the time-out.
template <class Condition>
bool WaitUntil(Condition condition, std::chrono::milliseconds timeout = std::chrono::seconds(30))
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace VRK::Testing
