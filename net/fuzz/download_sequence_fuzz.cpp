// Fuzz target of the real download sequence: a session wired as the shell wires it (the
// dispatch with every row, the download sequence and its login reply, master times,
// holidays, download steps and plug-in files) over real stores in a private folder, fed
// the server's hello and then a run of server messages one at a time. Load threads are
// joined after every message, so a run depends on its input alone.
//
// Input: one byte of settings (see kState*), then messages as VRK::Fuzz::ForEachMessage
// reads them, their codes chosen from the dispatch table's own rows.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/app_globals.h"
#include "base/fuzz/fuzz_support.h"
#include "base/records/order_store.h"
#include "base/records/trade_store.h"
#include "base/session_codes/exchange_tables.h"
#include "base/session_codes/window_messages.h"
#include "base/wire/tag_value.h"
#include "net/access/access_dispatch.h"
#include "net/access/holiday_calendar.h"
#include "net/access/load_threads.h"
#include "net/access/message_sequence.h"
#include "net/access/sequence_services.h"
#include "net/access/server_table.h"
#include "net/access/user_contract_store.h"
#include "net/broadcast/session_hub.h"
#include "net/session/session_dispatch.h"
#include "net/tests/position_seams_fakes.h"
#include "net/tests/recording_frame.h"
#include "net/tests/sequence_services_fakes.h"
#include "net/wire/message_codes.h"
#include "net/wire/server_data_maps.h"
#include "platform/message_target.h"
#include "platform/tests/recording_target.h"

namespace fs = std::filesystem;
using namespace VRK::Net;
using VRK::Platform::CRecordingTarget;

namespace {

constexpr std::int64_t kFuzzNowNs = 1'700'000'000'000'000'000;
// A whole log-in of a small market is a few hundred messages.
constexpr std::size_t kMaxMessages = 512;

// Bits of the first input byte.
constexpr std::uint8_t kStatePasswordRetain = 0x01;
constexpr std::uint8_t kStateOrderServer = 0x02;
constexpr std::uint8_t kStateRtd = 0x04;
constexpr std::uint8_t kStateRollWaits = 0x08;
constexpr std::uint8_t kStateSecondLogin = 0x10;
constexpr std::uint8_t kStateNewPassword = 0x20;

const fs::path& Folder()
{
    static const fs::path folder = VRK::Fuzz::ScratchFolder("download_sequence_fuzz");
    return folder;
}

// One session's world, fresh for every input: its own tables, flags, stores and seams.
struct World {
    explicit World(std::uint8_t state) : stores(Folder().string())
    {
        FreePostedPayloads(frame);
        net.SetMainFrame(&frame);
        std::ofstream(Folder() / "config.ini") << "[COMMON]\n";
        login.SetLoginId("TRADER1");
        login.SetPassword("secret-pw");
        login.SetNewPassword((state & kStateNewPassword) ? "new-secret" : "");
        login.SetHostAddress("127.0.0.1:9");
        services.SetRollWaits((state & kStateRollWaits) != 0);
        services.SetLoginCount((state & kStateSecondLogin) ? 2 : 1);
        const auto clock = [] { return kFuzzNowNs / 1'000'000'000; };
        trades.SetClock(clock);
        trades.SetFileName(Folder().string(), "Trade", false);

        context.Owner = &frame;
        context.Services = &services;
        context.Positions = &positions;
        context.ManualTrades = &manualTrades;
        context.Tables = &tables;
        context.Net = &net;
        context.Permissions = &permissions;
        context.UserMasters = &userMasters;
        context.ContractRules = &contractRules;
        context.Login = &login;
        context.UserType = &userType;
        context.Stores = &stores;
        context.Servers = &servers;
        context.Flags = &flags;
        context.Awaited = &awaited;
        context.Holidays = &holidays;
        context.ConfigIniPath = (Folder() / "config.ini").string();
        context.PluginFolder = (Folder() / "Plugin").string();
        context.NowNanoseconds = [] { return kFuzzNowNs; };
        context.StartBroadcast = [](const std::string&) {};
        context.Settings.PasswordRetain = [retain = (state & kStatePasswordRetain) != 0] { return retain; };
        context.Settings.EnableOrderPlace = (state & kStateOrderServer) != 0;
        context.Settings.OrderPort = 9001;
        context.Settings.EnableRtd = (state & kStateRtd) != 0;
        context.Settings.RtdPort = 9002;
    }

    CRecordingTarget frame;
    SessionTables tables;
    UserMasterStore userMasters;
    UserExchangePermissionStore permissions{userMasters};
    UserContractStore contractRules;
    VRK::KORV::LoginInfo login;
    std::atomic<std::int32_t> userType{3};
    DownloadStores stores;
    ServerTable servers;
    LoginState flags;
    AwaitedResponses awaited;
    HolidayCalendar holidays;
    CRecordingSequenceServices services;
    VRK::KORV::CRecordingPositionEngine positions;
    VRK::KORV::CRecordingManualTrades manualTrades;
    VRK::KORV::CVRKTrade trades;
    VRK::KORV::CVRKPositionTrade positionTrades;
    VRK::KORV::COrderCtrl orders;
    SequenceContext context;
    // Last: its broadcast client, whose threads write the queues, goes first.
    SessionHub net;
};

// The session as the shell wires it, its requests going nowhere.
struct Session {
    explicit Session(World& world)
    {
        session.Sequence().Configure(world.context);
        session.Sequence().SetSender([](VRK::Base::CTagValueMessage&) { return true; });
        SessionDispatchParts parts = SessionPartsOf(session.Sequence());
        parts.Trades.Trades = &world.trades;
        parts.Trades.PositionTrades = &world.positionTrades;
        parts.Orders.Orders = &world.orders;
        parts.BinaryLog = [](int, const std::uint8_t*, std::size_t) {};
        session.Wire(std::move(parts));
        session.Sequence().InitializeMessageSequence();
    }
    ~Session() { session.Sequence().JoinLoadThreads(); }

    void Deliver(VRK::Base::CTagValueReader& reader)
    {
        // As the line does: logged as it arrives, then handled.
        VRK::Net::LogReceivedMessage(reader, [](int, const std::uint8_t*, std::size_t) {});
        session.OnMessage(reader);
        session.Sequence().JoinLoadThreads();
    }

    CAccessSession session;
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
        World world(data[0]);
        Session session(world);
        const std::vector<std::uint8_t> hello = VRK::Fuzz::PlainPacket(MSG_CONNECT_STATUS, nullptr, 0);
        VRK::Base::CTagValueReader helloReader(hello.data(), hello.size());
        if (helloReader.Frame())
            session.Deliver(helloReader);
        const std::vector<MessageCode> codes = session.session.Dispatch()->Dispatch().Codes();
        VRK::Fuzz::ForEachMessage(
            data + 1, size - 1, codes, [&session](VRK::Base::CTagValueReader& reader) { session.Deliver(reader); },
            kMaxMessages);
    }
    fs::remove_all(Folder(), error);
    return 0;
}
