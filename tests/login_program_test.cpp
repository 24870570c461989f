// The program itself logs in as a user meets it, against the loopback servers in this
// process (so what the servers received can be read): the broadcast login carries the
// user's exchanges, "Password Retain" keeps the password enciphered in config.ini, and the
// next start logs in with it unasked.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/ini_file.h"
#include "base/tags.h"
#include "base/wire/rc4_key.h"
#include "base/wire/tag_value.h"
#include "net/access/login_reply.h"
#include "net/broadcast/broadcast_client.h"
#include "net/wire/message_codes.h"
#include "program_process.h"
#include "tests/loopback_end_to_end.h"

namespace VRK::Testing {
namespace {

namespace fs = std::filesystem;
using VRK::Loopback::BroadcastRequest;
using VRK::Loopback::CLoginScenario;

class LoginProgram : public VRK::Loopback::Testing::LoopbackEndToEnd {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(StartServers("korvu_login_program"));
        // The terms taken, the circular shown today, the password kept; config.ini names the
        // access server and lets a remembered log-in go by itself.
        VRK::Loopback::Testing::WriteKeptPasswordSettings(root);
        std::ofstream(root / "config.ini", std::ios::trunc)
            << "[COMMON]\nBroadcastIP=\nAutoLogin=TRUE\nHostAddress=DEMO*|" << access->Address() << "\n";
    }
    void TearDown() override
    {
        if (pid != 0)
            EndProgram(pid);
        LoopbackEndToEnd::TearDown();
    }

    // The text of a field of the request of that code on that connection ("<absent>").
    std::string FieldOf(int connection, std::uint16_t code, std::uint16_t tag) const
    {
        for (const auto& packet : access->Received()) {
            if (packet.connection != connection || CLoginScenario::CodeOf(packet) != code)
                continue;
            VRK::Base::CTagValueReader reader(packet.bytes.data(), packet.bytes.size());
            if (!reader.Frame())
                break;
            std::string text;
            while (reader.NextTag())
                if (reader.GetTag() == tag && reader.GetStdString(text))
                    return text;
            break;
        }
        return "<absent>";
    }
    bool Received(int connection, std::uint16_t code) const
    {
        for (const auto& packet : access->Received())
            if (packet.connection == connection && CLoginScenario::CodeOf(packet) == code)
                return true;
        return false;
    }
    std::string StoredPassword() const
    {
        return VRK::Util::ReadIniString((root / "config.ini").string(), "COMMON", VRK::Net::kKeyPassword);
    }

    pid_t pid = 0;
};

TEST_F(LoginProgram, TheBroadcastLoginCarriesTheExchangesAndTheKeptPasswordLogsInTheNextStart)
{
    pid = StartProgram(root, scenario->Options().LoginId, "demo-pass");
    ASSERT_NE(pid, 0);
    // The last broadcast login of the session names the segments the user may see.
    const bool exchanges = broadcast.WaitFor(
        [](const std::vector<BroadcastRequest>& requests) {
            for (auto it = requests.rbegin(); it != requests.rend(); ++it)
                if (it->code == VRK::Net::kBcastLogin)
                    return it->exchanges == "NSECM,NSEFO";
            return false;
        },
        std::chrono::seconds(60));
    EXPECT_TRUE(exchanges) << TextLogOf(root);
    EXPECT_EQ(FieldOf(1, VRK::Net::MSG_LOGIN_REQUEST, Tag::Password), "demo-pass");
    // The accepted reply keeps the password, enciphered, never in the clear.
    ASSERT_TRUE(WaitFor([&] { return !StoredPassword().empty(); }, std::chrono::seconds(30))) << TextLogOf(root);
    EXPECT_EQ(StoredPassword(), VRK::Base::EncipherRememberedPassword("demo-pass"));
    EXPECT_EQ(ReadWholeFile(root / "config.ini").find("demo-pass"), std::string::npos);
    EXPECT_EQ(EndProgram(pid), 0);
    pid = 0;

    // The next start is given nothing: the kept password logs in.
    pid = StartProgram(root);
    ASSERT_NE(pid, 0);
    ASSERT_TRUE(WaitFor([&] { return Received(2, VRK::Net::MSG_LOGIN_REQUEST); }, std::chrono::seconds(60)))
        << TextLogOf(root);
    EXPECT_EQ(FieldOf(2, VRK::Net::MSG_LOGIN_REQUEST, Tag::Password), "demo-pass");
}

}  // namespace
}  // namespace VRK::Testing
