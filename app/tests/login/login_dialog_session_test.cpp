// The login dialog's view of the run's session over the real server table and log-in flags:
// the servers it enters and selects, the flags and the server's clock it reads, and the change
// of password that goes through the selected server's session or is refused without one.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "app/frame/dialogs/login_dialog_session.h"
#include "base/tags.h"
#include "base/wire/tag_value.h"
#include "net/broadcast/login_state.h"
#include "net/access/secret_fields.h"
#include "net/access/server_table.h"

namespace VRK::KORV {
namespace {

using VRK::Base::CTagValueMessage;
using VRK::Base::CTagValueReader;
using VRK::Net::CaClient;

class LoginDialogSession : public ::testing::Test {
protected:
    CLoginDialogSession Make()
    {
        return CLoginDialogSession(servers, flags, &serverClock, [this](CaClient* session, CTagValueMessage& message) {
            message.Finish();
            sentTo.push_back(session);
            sent.emplace_back(message.GetData(), message.GetData() + message.GetSize());
            return sendResult;
        });
    }

    VRK::Net::ServerTable servers;
    VRK::Net::LoginState flags;
    VRK::Net::CLoginState serverClock;
    bool sendResult = true;
    std::vector<CaClient*> sentTo;
    std::vector<std::vector<std::uint8_t>> sent;
};

TEST_F(LoginDialogSession, ServersAreEnteredWithoutASessionAndListedInTableOrder)
{
    auto* session = reinterpret_cast<CaClient*>(0x1000);  // only compared, never called
    servers.Set("Main", "old:1", session);
    auto access = Make();
    access.SetServer("Backup", "10.0.0.2:9000");
    access.SetServer("Main", "10.0.0.1:9000");
    access.SetSelectedServer("Backup");
    EXPECT_EQ(access.ServerNames(), (std::vector<std::string>{"Backup", "Main"}));
    std::string address;
    ASSERT_TRUE(access.FindServer("Main", address));
    EXPECT_EQ(address, "10.0.0.1:9000");
    EXPECT_FALSE(access.FindServer("Gone", address));
    EXPECT_EQ(access.SelectedServer(), "Backup");
    EXPECT_EQ(servers.SelectedServer(), "Backup");
    // The dialog's entry replaces the server's old session, as a typed server starts afresh.
    VRK::Net::ServerEntry entry;
    ASSERT_TRUE(servers.Find("Main", entry));
    EXPECT_EQ(entry.Session, nullptr);
}

TEST_F(LoginDialogSession, FlagsAndTheServersClock)
{
    auto access = Make();
    EXPECT_FALSE(access.UserIdLocked());
    EXPECT_TRUE(access.AutoLoginArmed());
    EXPECT_EQ(access.SessionDayEnd(), 0);
    flags.UserIdLocked = true;
    flags.AutoLoginArmed = false;
    flags.SessionDayEnd = 1'700'006'400;
    EXPECT_TRUE(access.UserIdLocked());
    EXPECT_FALSE(access.AutoLoginArmed());
    EXPECT_EQ(access.SessionDayEnd(), 1'700'006'400);

    // A server a day ahead of the system clock: the dialog's clock follows the server.
    serverClock.SetClockOffsetSeconds(86'400);
    const std::int64_t before = static_cast<std::int64_t>(std::time(nullptr));
    const std::int64_t now = access.NowSeconds();
    const std::int64_t after = static_cast<std::int64_t>(std::time(nullptr));
    EXPECT_GE(now, before + 86'400);
    EXPECT_LE(now, after + 86'400);
    CLoginDialogSession noOffset(servers, flags, nullptr);
    EXPECT_LE(noOffset.NowSeconds(), static_cast<std::int64_t>(std::time(nullptr)));
}

TEST_F(LoginDialogSession, ChangePasswordGoesThroughTheSelectedSessionOrIsNotSent)
{
    auto* session = reinterpret_cast<CaClient*>(0x1000);  // only compared, never called
    servers.Set("Main", "10.0.0.1:9000", session);
    servers.Set("Other", "10.0.0.3:9000", reinterpret_cast<CaClient*>(0x2000));
    servers.SetSelectedServer("Main");
    auto access = Make();

    ASSERT_TRUE(access.SendChangePassword("U1", "old-pw", "aB3d.f"));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sentTo[0], session);
    CTagValueReader reader(sent[0].data(), sent[0].size());
    ASSERT_TRUE(reader.Frame());
    EXPECT_EQ(reader.GetCode(), 136);
    std::vector<std::pair<std::uint16_t, std::string>> fields;
    while (reader.NextTag()) {
        std::string text;
        reader.GetStdString(text);
        fields.emplace_back(reader.GetTag(), text);
    }
    EXPECT_EQ(fields, (std::vector<std::pair<std::uint16_t, std::string>>{
                          {55001, "U1"}, {Tag::Password, "old-pw"}, {Tag::NewPassword, "aB3d.f"}}));
    // The binary log's copy hides both passwords.
    std::vector<std::uint8_t> masked;
    ASSERT_TRUE(VRK::Net::MaskSecretFields(sent[0].data(), sent[0].size(), masked));
    const std::string maskedText(masked.begin(), masked.end());
    EXPECT_EQ(maskedText.find("old-pw"), std::string::npos);
    EXPECT_EQ(maskedText.find("aB3d.f"), std::string::npos);

    // A failed send, a server without a session, and no server selected: not sent.
    sendResult = false;
    EXPECT_FALSE(access.SendChangePassword("U1", "old-pw", "aB3d.f"));
    sendResult = true;
    servers.Set("Main", "10.0.0.1:9000", nullptr);
    const std::size_t before = sent.size();
    EXPECT_FALSE(access.SendChangePassword("U1", "old-pw", "aB3d.f"));
    servers.SetSelectedServer("");
    EXPECT_FALSE(access.SendChangePassword("U1", "old-pw", "aB3d.f"));
    EXPECT_EQ(sent.size(), before);
}

}  // namespace
}  // namespace VRK::KORV
