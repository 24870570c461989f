// The download sequence wired with its whole dispatch, as the shell wires it, fed server
// messages through the session's OnMessage; the requests are recorded instead of sent.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "base/app_globals.h"
#include "base/tag_value.h"
#include "base/tags.h"
#include "net/access_client.h"
#include "net/exchange_tables.h"
#include "net/message_codes.h"
#include "net/session_handlers.h"
#include "net/session_seams.h"
#include "net/window_messages.h"
#include "net/tests/session_seams_fakes.h"
#include "tools/login_session.h"

namespace VRK::Net {
namespace {

using VRK::Base::CTagValueMessage;
using VRK::Base::CTagValueReader;
namespace fs = std::filesystem;

class SessionWalkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/korvu_walk_XXXXXX";
        root = ::mkdtemp(pattern);
        std::ofstream(root / "config.ini") << "[COMMON]\n";
        world = std::make_unique<VRK::Testing::LoginWorld>(root.string());
        world->login.SetLoginId("TRADER1");
        world->login.SetPassword("old-pw");
        world->login.SetNewPassword("");
        world->tables.PasswordResetDone = false;
        session = std::make_unique<VRK::Testing::CLoginSession>(*world);
        session->Sequence().SetSender([this](CTagValueMessage& message) {
            CTagValueReader reader(message);
            sent.push_back(reader.GetCode());
            return true;
        });
    }
    void TearDown() override
    {
        // The world frees the notices' texts, which are the receiver's.
        session.reset();
        world->tables.PasswordResetDone = false;
        world->awaited.Reset();
        world.reset();
        fs::remove_all(root);
    }

    // A server message through the session's whole dispatch.
    void Deliver(CTagValueMessage& message)
    {
        message.Finish();
        CTagValueReader reader(message.GetData(), message.GetSize());
        ASSERT_TRUE(reader.Frame());
        session->Client().OnMessage(reader);
    }
    void Deliver(MessageCode code, std::initializer_list<std::uint16_t> flags = {}, const std::string& text = {})
    {
        CTagValueMessage message;
        message.Add(Tag::MessageCode, code);
        for (const std::uint16_t flag : flags)
            message.Add(flag, std::uint8_t{1});
        if (!text.empty())
            message.AddStdString(Tag::MessageText, text);
        Deliver(message);
    }
    // What the forgotten-password dialog does on Submit: the reset request is awaited and
    // the session sends its next request.
    void SubmitCode()
    {
        world->awaited.Add(MSG_OTP_NEW_PASSWORD_REQUEST, MSG_OTP_NEW_PASSWORD_RESPONSE);
        session->Sequence().SendNextSequenceRequest();
    }

    fs::path root;
    std::unique_ptr<VRK::Testing::LoginWorld> world;
    std::unique_ptr<VRK::Testing::CLoginSession> session;
    std::vector<MessageCode> sent;
};

TEST_F(SessionWalkTest, PasswordResetRefusedThenAcceptedSendsThePreLoginOnce)
{
    CRecordingForgotPasswordDialog dialog;
    dialog.SetNewPassword("new-pw");
    session->Sequence().Handlers().Context().ForgotPasswordDialog = &dialog;
    session->Session().Dispatch()->Link().SetForgotPasswordContact("user@example.com");

    Deliver(MSG_CONNECT_STATUS);
    ASSERT_EQ(sent, std::vector<MessageCode>{MSG_PRE_LOGIN_REQUEST});
    // The pre-login reply answers the dialog; the walk waits for its code.
    Deliver(MSG_PRE_LOGIN_RESPONSE, {Tag::Accepted}, "Code sent");
    ASSERT_EQ(sent.size(), 1u);

    SubmitCode();
    Deliver(MSG_OTP_NEW_PASSWORD_RESPONSE, {}, "Wrong code");  // refused: the code is asked again
    EXPECT_FALSE(world->tables.PasswordResetDone);
    SubmitCode();
    Deliver(MSG_OTP_NEW_PASSWORD_RESPONSE, {Tag::Accepted, Tag::ResetAccepted}, "Password changed");

    EXPECT_EQ(sent, (std::vector<MessageCode>{MSG_PRE_LOGIN_REQUEST, MSG_OTP_NEW_PASSWORD_REQUEST,
                                              MSG_OTP_NEW_PASSWORD_REQUEST, MSG_LOGIN_REQUEST}));
    EXPECT_EQ(std::count(sent.begin(), sent.end(), MSG_PRE_LOGIN_REQUEST), 1);
    EXPECT_FALSE(world->awaited.Contains(MSG_OTP_NEW_PASSWORD_REQUEST));
    EXPECT_EQ(world->login.GetPassword(), "new-pw");
    EXPECT_TRUE(dialog.Hidden());
}

}  // namespace
}  // namespace VRK::Net
