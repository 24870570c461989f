// The shell's hooks in the program's own session root, logged in against the loopback
// servers: exchange notices reach the binary log through ParseExchangeMessage, and end-of-day
// positions are named by FormatContractName.

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "app/session_root.h"
#include "base/app_globals.h"
#include "base/log/vrk_log_bin.h"
#include "base/records/record_tags.h"
#include "base/session_codes/window_messages.h"
#include "base/wire/rc4_key.h"
#include "base/wire/tag_value.h"
#include "net/access/login_reply.h"
#include "net/session/session_dispatch.h"
#include "net/tests/recording_frame.h"
#include "net/wire/message_codes.h"
#include "tests/loopback_end_to_end.h"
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
    // Reports success for every record, kept or skipped, so the code that logs sees no difference
    // between the two.
    bool WriteFormat(const char* format, ...) override
    {
        // The format is checked before any argument is read. The loop below takes three char
        // pointers, which is valid only for three strings; reading another format's number as a
        // pointer would be undefined.
        if (std::strcmp(format, "CCC") != 0)
            return true;
        va_list args;
        va_start(args, format);
        std::vector<std::string> entry;
        for (int i = 0; i < 3; ++i)
            entry.emplace_back(va_arg(args, const char*));
        va_end(args);
        // Other three-string records are passed over, since the test asserts an exact number of
        // entries.
        if (entry[0] != "ExMsg")
            return true;
        // The strings are already copied out of the argument list, so the lock covers only the
        // append.
        std::lock_guard guard(m_lock);
        m_entries.push_back(entry);
        return true;
    }
    std::vector<std::vector<std::string>> Entries() const
    {
        // Returns a copy made under the lock, so the test can index the result while the session's
        // thread goes on appending.
        std::lock_guard guard(m_lock);
        return m_entries;
    }

private:
    mutable std::mutex m_lock;
    std::vector<std::vector<std::string>> m_entries;
};

VRK::Loopback::Packet Finished(VRK::Base::CTagValueMessage& message)
{
    // Finish comes before the bytes are taken, because the packet is cut from the data pointer and
    // size as they stand at that moment.
    message.Finish();
    return VRK::Loopback::Packet(message.GetData(), message.GetData() + message.GetSize());
}

class ShellHooksEndToEnd : public VRK::Loopback::Testing::LoopbackEndToEnd {
protected:
    void SetUp() override
    {
        FreePostedPayloads(frame);
        ASSERT_NO_FATAL_FAILURE(StartServers("korvu_hooks"));
        // The log is set before the root is made, so no thread of the root runs without it. The
        // fixture still owns it, and the process-wide pointer has to be cleared before the fixture
        // goes.
        VRK::Util::CVRKLogBin::SetProcessLogBin(&log);
        VRK::KORV::SessionRootSeams seams;
        seams.MainFrame = &frame;
        VRK::KORV::SessionRootOptions options;
        options.StoreFolder = root.string();
        options.ConfigIniPath = (root / "config.ini").string();
        sessions = std::make_unique<VRK::KORV::CSessionRoot>(seams, options);
    }

    void TearDown() override
    {
        // There is no root when StartServers failed, because SetUp returns early then and gtest
        // still calls TearDown.
        if (sessions) {
            EXPECT_TRUE(sessions->Shutdown());
        }
        // The root goes first, while the log, the frame and the servers it works with still exist.
        sessions.reset();
        VRK::Util::CVRKLogBin::SetProcessLogBin(nullptr);
        LoopbackEndToEnd::TearDown();
    }

    CRecordingLogBin log;
    VRK::Platform::CRecordingTarget frame;
    std::unique_ptr<VRK::KORV::CSessionRoot> sessions;
};

TEST_F(ShellHooksEndToEnd, ExchangeNoticesAndPositionNamesGoThroughTheShell)
{
    ASSERT_TRUE(sessions->LogIn(scenario->Options().LoginId, "pass-word-1", access->Address()));
    ASSERT_TRUE(WaitUntil([&] { return frame.Count(WM_LOGIN_COMPLETED) >= 1; }));

    VRK::Base::CTagValueMessage notice;
    notice.Add(Tag::MessageCode, MSG_EXCHANGE_MESSAGE);
    notice.AddString(VRK::KORV::Tag::Exchange, "NSECM");
    // One message carries two lines divided by the byte 0xFE. Each is expected as an entry of its
    // own, with the exchange repeated.
    notice.AddString(Tag::MessageText,
                     "Pre-open extended\xFE"
                     "Normal market at 09:30");
    access->SendToAll(Finished(notice));

    VRK::Base::CTagValueMessage start;
    start.Add(Tag::MessageCode, MSG_EOD_POSITIONS_START);
    access->SendToAll(Finished(start));
    VRK::Base::CTagValueMessage position;
    position.Add(Tag::MessageCode, MSG_EOD_POSITION);
    // This number is the key the test looks the position up by, in positions.at(1).
    position.Add(Tag::ServerRecordNumber, std::int32_t{1});
    position.AddString(VRK::KORV::Tag::Exchange, "NSEFO");
    position.AddString(VRK::KORV::Tag::SecurityType, "OPTSTK");
    position.AddString(VRK::KORV::Tag::Symbol, "ZZTOP");
    position.AddString(VRK::KORV::Tag::ExpiryDate, "25JUL");
    position.AddString(VRK::KORV::Tag::OptionType, "CE");
    // The expected name is "~", then ZZTOP, 25JUL, 1500.5 and CE joined without separators. The
    // strike shows one decimal although the message gives two price decimals.
    position.Add(VRK::KORV::Tag::StrikePrice, 1500.5);
    position.Add(Tag::PriceDecimals, std::uint8_t{2});
    access->SendToAll(Finished(position));

    CTradeMessages& trades = sessions->Session().Dispatch()->Trades();
    ASSERT_TRUE(WaitUntil([&] { return !trades.EodPositions().empty(); }));
    const auto positions = trades.EodPositions();
    // No such contract in the master: marked unmatched under the shell's name for it.
    EXPECT_STREQ(positions.at(1).SecurityID, "~ZZTOP25JUL1500.5CE");

    using Entry = std::vector<std::string>;
    ASSERT_TRUE(WaitUntil([&] { return log.Entries().size() >= 2; }));
    const auto entries = log.Entries();
    // The wait above accepts two or more entries; this fails if a line was logged more than once
    // by then.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0], (Entry{"ExMsg", "NSECM", "Pre-open extended"}));
    EXPECT_EQ(entries[1], (Entry{"ExMsg", "NSECM", "Normal market at 09:30"}));
}

}  // namespace
}  // namespace VRK::Testing
