// Fuzz target of the access session's whole message dispatch: a run of server messages of
// any code goes through the session's OnMessage into the dispatch table, the session
// handlers, the trade, position and order handlers and the reference-data stores, over
// real stores in a private folder and recording fakes for every seam above them.
//
// Input: one byte of session state (see kState*), then messages as VRK::Fuzz::ForEachMessage
// reads them, their codes chosen from the dispatch table's own rows.

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/app_globals.h"
#include "base/fuzz/fuzz_support.h"
#include "base/master/master_index.h"
#include "base/records/bhav_copy_store.h"
#include "base/records/opt_volatility_store.h"
#include "base/records/order_store.h"
#include "base/records/symbol_info_store.h"
#include "base/records/trade_store.h"
#include "base/records/underlying_master_store.h"
#include "base/session_codes/window_messages.h"
#include "net/access/access_client.h"
#include "net/access/access_dispatch.h"
#include "net/access/position_seams.h"
#include "net/access/session_handlers.h"
#include "net/access/session_seams.h"
#include "net/access/user_contract_store.h"
#include "net/broadcast/session_hub.h"
#include "net/orders/log_queue.h"
#include "net/session/session_dispatch.h"
#include "net/tests/access_dispatch_fakes.h"
#include "net/tests/position_seams_fakes.h"
#include "net/tests/recording_frame.h"
#include "net/tests/session_seams_fakes.h"
#include "net/wire/message_codes.h"
#include "net/wire/reject_reasons.h"
#include "net/wire/server_data_maps.h"
#include "platform/message_target.h"
#include "platform/tests/recording_target.h"

namespace fs = std::filesystem;
using namespace VRK::Net;
using VRK::Platform::CRecordingTarget;

namespace {

constexpr std::int64_t kFuzzNow = 1'700'000'000;

// Bits of the first input byte.
constexpr std::uint8_t kStateDownloading = 0x01;
constexpr std::uint8_t kStateLoggedIn = 0x02;
constexpr std::uint8_t kStateTradeDownload = 0x04;
constexpr std::uint8_t kStateLocalTrade = 0x08;
constexpr std::uint8_t kStateTradeHistoryWait = 0x10;
constexpr std::uint8_t kStatePluginsTakeAll = 0x20;
constexpr std::uint8_t kStateCursor = 0x40;
constexpr std::uint8_t kStateUseBalance = 0x80;

const fs::path& Folder()
{
    static const fs::path folder = VRK::Fuzz::ScratchFolder("session_dispatch_fuzz");
    return folder;
}

// Plug-ins that read a field of every message, as a plug-in registered for every code would.
class TakeAllPlugins final : public IServerMessagePlugins {
public:
    bool DispatchServerMessage(VRK::Base::CTagValueReader& reader, std::uint16_t position) override
    {
        reader.SetPosition(position);
        reader.NextTag();
        reader.SkipValue();
        return reader.GetPosition() != position;
    }
};

// One session's tables, stores and seams, fresh for every input so each run stands alone.
struct Rig {
    explicit Rig(std::uint8_t state)
    {
        const std::string folder = Folder().string();
        for (CRecordingTarget* target : {&owner, &mainFrame})
            FreePostedPayloads(*target);
        net.SetMainFrame(&mainFrame);
        reasons.Fill();

        ctx.Owner = &owner;
        ctx.MainFrame = &mainFrame;
        ctx.Session = &link;
        ctx.EventLog = &events;
        ctx.Restarter = &restarter;
        ctx.Tables = &tables;
        ctx.Net = &net;
        ctx.Permissions = &permissions;
        ctx.UserMasters = &users;
        ctx.ContractRules = &rules;
        ctx.Login = &login;
        ctx.UserType = &userType;
        ctx.RejectReasons = &reasons;
        ctx.ConfigIniPath = (Folder() / "config.ini").string();
        ctx.Now = [] { return kFuzzNow; };
        handlers = std::make_unique<CSessionHandlers>(ctx);

        const auto clock = [] { return kFuzzNow; };
        trades.SetClock(clock);
        trades.SetFileName(folder, "Trade", false);
        VRK::KORV::CVRKMaster* master = masters.GetOrCreate("NSEFO");
        master->SetMasterFolder(folder);
        master->SetClock(clock);
        master->SetSequentialLoad(true);
        master->OpenMasterFile("NSEFO", kFuzzNow);
        VRK::KORV::CVRKSymbol* symbol = symbols.GetOrCreate("NSECM");
        symbol->SetRootFolder(folder);
        symbol->SetClock(clock);
        symbol->OpenFile("NSECM", kFuzzNow);
        VRK::KORV::CVRKOptionVolatility* volatility = volatilities.GetOrCreate("NSEFO");
        volatility->SetRootFolder(folder);
        volatility->SetClock(clock);
        volatility->OpenFile("NSEFO", kFuzzNow);
        bhav.SetRootFolder(folder);
        if (VRK::KORV::CVRKBhavCopy* day = bhav.AddDayStore("NSECM", bhav.Days().front()))
            day->OpenFile("NSECM", bhav.Days().front());
        underlyings.SetRootFolder(folder);
        underlyings.SetClock(clock);
        underlyings.OpenFile(kFuzzNow);

        flags.Downloading = (state & kStateDownloading) != 0;
        flags.LoggedIn = (state & kStateLoggedIn) != 0;
        net.SetTradeDownloadActive((state & kStateTradeDownload) != 0);
        net.SetLocalTrade((state & kStateLocalTrade) != 0);
        net.SetTradeHistoryWait((state & kStateTradeHistoryWait) != 0);
        net.SetUseBalanceRequested((state & kStateUseBalance) != 0);
        if (state & kStateCursor) {
            MessageSequenceEntry entry;
            entry.RequestCode = MSG_MASTER_REQUEST;
            entry.ResponseCode = MSG_MASTER_RESPONSE;
            entry.RequestName = VRK::Base::CVRKString("Master Request");
            sequence.SetCursor(entry);
        }

        SessionDispatchParts parts;
        parts.Rows.Owner = &owner;
        parts.Rows.MainFrame = &mainFrame;
        parts.Rows.Net = &net;
        parts.Rows.Tables = &tables;
        parts.Rows.Handlers = handlers.get();
        parts.Rows.Sequence = &sequence;
        parts.Rows.Masters = &masters;
        parts.Rows.SymbolInfo = &symbols;
        parts.Rows.Volatility = &volatilities;
        parts.Rows.BhavCopies = &bhav;
        parts.Rows.Underlyings = &underlyings;
        const EventPush push = [this](std::unique_ptr<LogQueueItem> item) { queued.push_back(std::move(item)); };
        parts.Trades.Net = &net;
        parts.Trades.Session = &flags;
        parts.Trades.Trades = &trades;
        parts.Trades.PositionTrades = &positionTrades;
        parts.Trades.Masters = &masters;
        parts.Trades.Positions = &positions;
        parts.Trades.ManualTrades = &manual;
        parts.Trades.PositionMessages = &positionMessages;
        parts.Trades.PushEvent = push;
        parts.Orders.Net = &net;
        parts.Orders.Session = &flags;
        parts.Orders.Orders = &orders;
        parts.Orders.Reasons = &reasons;
        parts.Orders.PushEvent = push;
        if (state & kStatePluginsTakeAll)
            parts.Plugins = &takeAll;
        else
            parts.Plugins = &plugins;
        parts.BinaryLog = [](int, const std::uint8_t*, std::size_t) {};
        dispatch = std::make_unique<CSessionDispatch>(Client(), std::move(parts));
    }

    // The session's thread pair is started once for the process; each rig hooks it.
    static CaClient& Client()
    {
        static CaClient* client = new CaClient();
        return *client;
    }

    CRecordingTarget owner, mainFrame;
    CRecordingSessionLink link;
    CRecordingEventLog events;
    CRecordingRestarter restarter;
    SessionTables tables;
    SessionHub net;
    UserMasterStore users;
    UserExchangePermissionStore permissions{users};
    UserContractStore rules;
    VRK::KORV::LoginInfo login;
    std::atomic<std::int32_t> userType{3};
    RejectReasonTable reasons;
    SessionContext ctx;
    std::unique_ptr<CSessionHandlers> handlers;

    SessionFlags flags;
    VRK::KORV::CVRKTrade trades;
    VRK::KORV::CVRKPositionTrade positionTrades;
    VRK::KORV::COrderCtrl orders;
    VRK::KORV::MasterStoreMap masters;
    VRK::KORV::CStoreMap<VRK::KORV::CVRKSymbol> symbols;
    VRK::KORV::OptVolatilityStoreMap volatilities;
    VRK::KORV::BhavCopyStoreMap bhav{[] { return kFuzzNow; }};
    VRK::KORV::CVRKUnderLineMaster underlyings;
    VRK::KORV::CRecordingPositionEngine positions;
    VRK::KORV::CRecordingManualTrades manual;
    CRecordingPositionMessages positionMessages;
    CRecordingServerMessagePlugins plugins;
    TakeAllPlugins takeAll;
    CRecordingDownloadSequence sequence;
    std::vector<std::unique_ptr<LogQueueItem>> queued;
    std::unique_ptr<CSessionDispatch> dispatch;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    VRK::Fuzz::QuietLog();
    if (size < 1 || size > 200000)
        return 0;
    std::error_code error;
    fs::remove_all(Folder(), error);
    fs::create_directories(Folder(), error);
    {
        Rig rig(data[0]);
        const std::vector<MessageCode> codes = rig.dispatch->Dispatch().Codes();
        // As the line does: each message logged as it arrives (its secrets masked), then handled.
        const VRK::Net::BinaryLogWriteFn discard = [](int, const std::uint8_t*, std::size_t) {};
        VRK::Fuzz::ForEachMessage(data + 1, size - 1, codes, [&discard](VRK::Base::CTagValueReader& reader) {
            VRK::Net::LogReceivedMessage(reader, discard);
            Rig::Client().OnMessage(reader);
        });
    }
    fs::remove_all(Folder(), error);
    return 0;
}
