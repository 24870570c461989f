// The shell's hooks in a logged-in session against the loopback servers: exchange notices
// reach the binary log through ParseExchangeMessage, and end-of-day positions are named by
// FormatContractName.

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "app/app_helpers.h"
#include "base/app_globals.h"
#include "base/rc4_key.h"
#include "base/record_tags.h"
#include "base/tag_value.h"
#include "base/vrk_log_bin.h"
#include "net/login_reply.h"
#include "net/message_codes.h"
#include "net/window_messages.h"
#include "tools/access_server.h"
#include "tools/broadcast_server.h"
#include "tools/login_scenario.h"
#include "tools/login_session.h"

namespace VRK::Testing {
namespace {

using namespace VRK::Net;
namespace fs = std::filesystem;

// Keeps the "CCC" entries; the session's thread writes, the test reads.
class CRecordingLogBin : public VRK::Util::CVRKLogBin {
public:
    bool WriteFormat(const char* format, ...) override
    {
        if (std::strcmp(format, "CCC") != 0)
            return true;
        va_list args;
        va_start(args, format);
        std::vector<std::string> entry;
        for (int i = 0; i < 3; ++i)
            entry.emplace_back(va_arg(args, const char*));
        va_end(args);
        if (entry[0] != "ExMsg")
            return true;
        std::lock_guard guard(m_lock);
        m_entries.push_back(entry);
        return true;
    }
    std::vector<std::vector<std::string>> Entries() const
    {
        std::lock_guard guard(m_lock);
        return m_entries;
    }

private:
    mutable std::mutex m_lock;
    std::vector<std::vector<std::string>> m_entries;
};

// A session wired as the program wires it, with the shell's two hooks.
class CShellSession {
public:
    explicit CShellSession(LoginWorld& world)
    {
        m_session.Sequence().Configure(world.Context());
        SessionDispatchParts parts = SessionPartsOf(m_session.Sequence());
        parts.Trades.Trades = &world.trades;
        parts.Trades.PositionTrades = &world.positionTrades;
        parts.Orders.Orders = &world.orders;
        parts.Rows.ParseExchangeMessage = [](VRK::Base::CTagValueReader& reader) {
            VRK::KORV::ParseExchangeMessage(reader);
        };
        parts.Trades.ContractName = [](const EodPositionRecord& position) {
            return VRK::KORV::FormatContractName(position);
        };
        m_session.Wire(std::move(parts));
    }
    CaClient& Client() { return m_session; }
    CTradeMessages& Trades() { return m_session.Dispatch()->Trades(); }

private:
    CAccessSession m_session;
};

VRK::Loopback::Packet Finished(VRK::Base::CTagValueMessage& message)
{
    message.Finish();
    return VRK::Loopback::Packet(message.GetData(), message.GetData() + message.GetSize());
}

class ShellHooksEndToEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite() { VRK::Base::InstallKeys("", ""); }

    void SetUp() override
    {
        char pattern[] = "/tmp/korvu_hooks_XXXXXX";
        root = ::mkdtemp(pattern);
        ::setenv("KORVU_HOME", root.c_str(), 1);
        std::ofstream(root / "config.ini") << "[COMMON]\nBroadcastIP=\n";
        world = std::make_unique<LoginWorld>(root.string());
        ASSERT_TRUE(broadcast.Start(0));
        broadcast.SetMulticastGroup("127.0.0.1:0");
        VRK::Loopback::LoginMarketOptions options;
        options.BroadcastAddress = "127.0.0.1:" + std::to_string(broadcast.Port());
        scenario = std::make_shared<VRK::Loopback::CLoginScenario>(options);
        VRK::Loopback::AccessServerOptions serverOptions;
        serverOptions.speakFirst = true;
        access = std::make_unique<VRK::Loopback::CAccessServer>(scenario, serverOptions);
        ASSERT_TRUE(access->Start(0));
        world->login.SetLoginId(options.LoginId);
        world->login.SetPassword("pass-word-1");
        world->login.SetNewPassword("");
        world->login.SetHostAddress(access->Address());
        VRK::Util::CVRKLogBin::SetProcessLogBin(&log);
    }

    void TearDown() override
    {
        session.reset();
        world->net.Broadcast.Stop();
        access->Stop();
        broadcast.Stop();
        VRK::Util::CVRKLogBin::SetProcessLogBin(nullptr);
        world.reset();
        ::unsetenv("KORVU_HOME");
        fs::remove_all(root);
    }

    fs::path root;
    CRecordingLogBin log;
    std::unique_ptr<LoginWorld> world;
    VRK::Loopback::CBroadcastServer broadcast;
    std::shared_ptr<VRK::Loopback::CLoginScenario> scenario;
    std::unique_ptr<VRK::Loopback::CAccessServer> access;
    std::unique_ptr<CShellSession> session;
};

TEST_F(ShellHooksEndToEnd, ExchangeNoticesAndPositionNamesGoThroughTheShell)
{
    session = std::make_unique<CShellSession>(*world);
    session->Client().Connect(&world->frame, access->Address());
    ASSERT_TRUE(WaitUntil([&] { return world->frame.Count(WM_LOGIN_COMPLETED) >= 1; }));

    VRK::Base::CTagValueMessage notice;
    notice.Add(Tag::MessageCode, MSG_EXCHANGE_MESSAGE);
    notice.AddString(VRK::KORV::Tag::Exchange, "NSECM");
    notice.AddString(Tag::MessageText,
                     "Pre-open extended\xFE"
                     "Normal market at 09:30");
    access->SendToAll(Finished(notice));

    VRK::Base::CTagValueMessage start;
    start.Add(Tag::MessageCode, MSG_EOD_POSITIONS_START);
    access->SendToAll(Finished(start));
    VRK::Base::CTagValueMessage position;
    position.Add(Tag::MessageCode, MSG_EOD_POSITION);
    position.Add(Tag::ServerRecordNumber, std::int32_t{1});
    position.AddString(VRK::KORV::Tag::Exchange, "NSEFO");
    position.AddString(VRK::KORV::Tag::SecurityType, "OPTSTK");
    position.AddString(VRK::KORV::Tag::Symbol, "ZZTOP");
    position.AddString(VRK::KORV::Tag::ExpiryDate, "25JUL");
    position.AddString(VRK::KORV::Tag::OptionType, "CE");
    position.Add(VRK::KORV::Tag::StrikePrice, 1500.5);
    position.Add(Tag::PriceDecimals, std::uint8_t{2});
    access->SendToAll(Finished(position));

    ASSERT_TRUE(WaitUntil([&] { return !session->Trades().EodPositions().empty(); }));
    const auto positions = session->Trades().EodPositions();
    // No such contract in the master: marked unmatched under the shell's name for it.
    EXPECT_STREQ(positions.at(1).SecurityID, "~ZZTOP25JUL1500.5CE");

    using Entry = std::vector<std::string>;
    ASSERT_TRUE(WaitUntil([&] { return log.Entries().size() >= 2; }));
    const auto entries = log.Entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0], (Entry{"ExMsg", "NSECM", "Pre-open extended"}));
    EXPECT_EQ(entries[1], (Entry{"ExMsg", "NSECM", "Normal market at 09:30"}));
}

}  // namespace
}  // namespace VRK::Testing
