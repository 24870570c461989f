// The download sequence wired with its whole dispatch, as the shell wires it, fed server
// messages through the session's OnMessage; the requests are recorded instead of sent.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "base/app_globals.h"
#include "base/session_codes/exchange_tables.h"
#include "base/session_codes/window_messages.h"
#include "base/tags.h"
#include "base/wire/tag_value.h"
#include "net/access/access_client.h"
#include "net/access/secret_fields.h"
#include "net/access/session_handlers.h"
#include "net/access/session_seams.h"
#include "net/tests/session_seams_fakes.h"
#include "net/wire/message_codes.h"
#include "tools/login_session.h"

namespace VRK::Net {
namespace {

using VRK::Base::CTagValueMessage;
using VRK::Base::CTagValueReader;
namespace fs = std::filesystem;

// Fixture that runs one login session against a fake world. Server messages go in through Deliver,
// the session answers through the sender set in SetUp, and each request it sends lands in sent and
// sentBytes for the tests to read back. Nothing reaches a network, so a test plays the server
// itself, reply by reply.
class SessionWalkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the six X's, so the pattern has to be a writable
        // array and not a pointer to a literal.
        char pattern[] = "/tmp/korvu_walk_XXXXXX";
        root = ::mkdtemp(pattern);
        // The temporary stream closes at the end of this statement, so the file is complete before
        // LoginWorld is given the directory.
        std::ofstream(root / "config.ini") << "[COMMON]\n";
        world = std::make_unique<VRK::Testing::LoginWorld>(root.string());
        world->login.SetLoginId("TRADER1");
        world->login.SetPassword("old-pw");
        world->login.SetNewPassword("");
        world->tables.PasswordResetDone = false;
        session = std::make_unique<VRK::Testing::CLoginSession>(*world);
        // The code is read first, then Finish completes the message and its bytes are copied. The
        // helpers below can therefore frame the copies like received messages, even after the
        // original is gone.
        session->Sequence().SetSender([this](CTagValueMessage& message) {
            CTagValueReader reader(message);
            sent.push_back(reader.GetCode());
            message.Finish();
            sentBytes.emplace_back(message.GetData(), message.GetData() + message.GetSize());
            return true;
        });
    }
    void TearDown() override
    {
        // The world frees the notices' texts, which are the receiver's.
        session.reset();
        // These two lines go through world, so they have to come before it is released. The
        // session was built on the world and goes before both.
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
        // A failed ASSERT leaves only this function: the test goes on, but OnMessage never sees a
        // message that can't be framed.
        ASSERT_TRUE(reader.Frame());
        session->Client().OnMessage(reader);
    }
    // Each flag is a tag whose one-byte value is 1. A refusal is made by leaving Tag::Accepted
    // out, not by sending it as 0, and an empty text adds no field.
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
        // Request and response are entered as a pair before the request goes out. The refusal test
        // submits twice and checks that the request is no longer awaited once the reset is
        // accepted.
        world->awaited.Add(MSG_OTP_NEW_PASSWORD_REQUEST, MSG_OTP_NEW_PASSWORD_RESPONSE);
        session->Sequence().SendNextSequenceRequest();
    }

    fs::path root;
    std::unique_ptr<VRK::Testing::LoginWorld> world;
    std::unique_ptr<VRK::Testing::CLoginSession> session;
    // The text fields of the first request of that code that was sent.
    std::vector<std::pair<std::uint16_t, std::string>> FieldsOf(MessageCode code) const
    {
        // Stays empty when no such request was sent. Fields keep their order in the message and
        // repeated tags stay separate, so a comparison checks order and count as well.
        std::vector<std::pair<std::uint16_t, std::string>> fields;
        for (const auto& bytes : sentBytes) {
            CTagValueReader reader(bytes.data(), bytes.size());
            if (!reader.Frame() || reader.GetCode() != code)
                continue;
            while (reader.NextTag()) {
                char buffer[256];
                // GetBytes takes the room in the buffer and gives back the field's length through
                // size, so it is set anew for each tag. The string is built with that length and
                // keeps a terminating zero if the field has one.
                std::uint16_t size = sizeof buffer;
                if (reader.GetTag() >= 55001 && reader.GetBytes(buffer, size))
                    fields.emplace_back(reader.GetTag(), std::string(buffer, size));
            }
            break;
        }
        return fields;
    }
    // The binary log's copy of the first request of that code.
    std::string MaskedOf(MessageCode code) const
    {
        // A request that was never sent gives an empty string, in which a search for a secret
        // finds nothing either. The tests therefore establish that the request exists before they
        // search its copy.
        for (const auto& bytes : sentBytes) {
            CTagValueReader reader(bytes.data(), bytes.size());
            if (!reader.Frame() || reader.GetCode() != code)
                continue;
            std::vector<std::uint8_t> masked;
            EXPECT_TRUE(MaskSecretFields(bytes.data(), bytes.size(), masked));
            return std::string(masked.begin(), masked.end());
        }
        return {};
    }
    // Gives the first field with that tag. The "<absent>" text keeps a missing field apart from
    // one sent empty.
    std::string FieldText(MessageCode code, std::uint16_t tag) const
    {
        for (const auto& [t, text] : FieldsOf(code))
            if (t == tag)
                return text;
        return "<absent>";
    }

    // One entry per request in both lists, in the order sent: sentBytes[i] holds the finished
    // bytes of sent[i].
    std::vector<MessageCode> sent;
    std::vector<std::vector<std::uint8_t>> sentBytes;
};

// A refused code must lead back to the reset request and not to the start of the walk. The
// expected list therefore has two reset requests between a single pre-login and the login.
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
    // Without the wait, the accepted pre-login would already have brought a second request here.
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
    // The accepted reset replaces "old-pw" from SetUp with the password held by the dialog.
    EXPECT_EQ(world->login.GetPassword(), "new-pw");
    EXPECT_TRUE(dialog.Hidden());
}

// Follows one contact text and two secrets: the text goes out with the pre-login, the one-time
// code and new password with the reset request, and neither secret may be readable in the log's
// copy.
TEST_F(SessionWalkTest, ResetRequestCarriesTheDialogsCodeAndNewPasswordMasked)
{
    CRecordingForgotPasswordDialog dialog;
    dialog.SetNewPassword("aB3d.f");
    dialog.SetOneTimeCode("135791");
    session->Sequence().Handlers().Context().ForgotPasswordDialog = &dialog;
    session->Sequence().SetPendingPreLoginText("user@example.com");
    // The session link and the sequence share the one pending text.
    EXPECT_EQ(session->Session().Dispatch()->Link().ForgotPasswordContact(), "user@example.com");

    Deliver(MSG_CONNECT_STATUS);
    // The zero is appended by hand because these text fields are sent with their terminator, which
    // a string made from a literal leaves out.
    EXPECT_EQ(FieldText(MSG_PRE_LOGIN_REQUEST, 55136), std::string("user@example.com") + '\0');
    Deliver(MSG_PRE_LOGIN_RESPONSE, {Tag::Accepted}, "Code sent");
    SubmitCode();
    using Fields = std::vector<std::pair<std::uint16_t, std::string>>;
    EXPECT_EQ(FieldsOf(MSG_OTP_NEW_PASSWORD_REQUEST), (Fields{{55001, std::string("TRADER1") + '\0'},
                                                              {55024, std::string("135791") + '\0'},
                                                              {55003, std::string("aB3d.f") + '\0'}}));
    const std::string masked = MaskedOf(MSG_OTP_NEW_PASSWORD_REQUEST);
    EXPECT_EQ(masked.find("135791"), std::string::npos);
    EXPECT_EQ(masked.find("aB3d.f"), std::string::npos);

    // A confirmed reset ends the flow: the pending text is gone for both.
    Deliver(MSG_OTP_NEW_PASSWORD_RESPONSE, {Tag::Accepted, Tag::ResetAccepted}, "Password changed");
    EXPECT_EQ(session->Sequence().PendingPreLoginText(), "");
    EXPECT_EQ(session->Session().Dispatch()->Link().ForgotPasswordContact(), "");
}

// Walks from the pre-login through the security questions to the login. The server names questions
// 2 and 5, so only those answers belong in the answer request, while answer one travels in the
// login itself.
TEST_F(SessionWalkTest, LoginCarriesAnswerOneOnceAndTheAnswerRequestTheNamedAnswers)
{
    for (std::size_t n = 1; n <= 6; ++n)
        world->answers.Set(n, "answer" + std::to_string(n));
    // Replaces "answer1" with 27 characters, long enough to show the cut at 16 in the login
    // request.
    world->answers.Set(1, "first-answer-longer-than-16");
    // 202 is passed over unless it is awaited; here it is, to see its bytes.
    world->awaited.Add(MSG_SECURITY_QUEANS_REQUEST, MSG_SECURITY_QUEANS_RESPONSE);

    Deliver(MSG_CONNECT_STATUS);
    CTagValueMessage reply;
    reply.Add(Tag::MessageCode, MSG_PRE_LOGIN_RESPONSE);
    reply.Add(Tag::Accepted, std::uint8_t{1});
    // The question number occurs twice with different values, which the short form of Deliver
    // can't express, so this reply is built by hand.
    reply.Add(Tag::QuestionNumber, std::int32_t{2});
    reply.Add(Tag::QuestionNumber, std::int32_t{5});
    Deliver(reply);
    ASSERT_EQ(sent.back(), MSG_SECURITY_QUEANS_REQUEST);
    using Fields = std::vector<std::pair<std::uint16_t, std::string>>;
    // The answers follow the order of the question numbers and, unlike the reset fields, carry no
    // terminating zero.
    EXPECT_EQ(FieldsOf(MSG_SECURITY_QUEANS_REQUEST), (Fields{{55314, "answer2"}, {55314, "answer5"}}));
    EXPECT_EQ(MaskedOf(MSG_SECURITY_QUEANS_REQUEST).find("answer"), std::string::npos);

    Deliver(MSG_SECURITY_QUEANS_RESPONSE, {Tag::Accepted});
    ASSERT_EQ(sent.back(), MSG_LOGIN_REQUEST);
    // Tag 55024 carries answer one here, but the one-time code in the reset request. The first 16
    // of the 27 characters remain.
    EXPECT_EQ(FieldText(MSG_LOGIN_REQUEST, 55024), "first-answer-lon");
    EXPECT_EQ(MaskedOf(MSG_LOGIN_REQUEST).find("first-answer"), std::string::npos);
    // Sending the login uses the answer up: it is emptied, so a later login can't repeat it.
    EXPECT_EQ(world->answers.Get(1), "");
}

// A lost line normally closes the session window. A visible dialog prevents that, and outside its
// code step it also gets Submit back so that the user can try again.
TEST_F(SessionWalkTest, LostLineHeedsTheForgottenPasswordDialog)
{
    struct Case {
        bool withDialog, visible, codeStep;
        std::size_t closed;  // WM_SESSION_CLOSED posted
        int submitEnabled;   // Submit offered again
    } cases[] = {
        {false, false, false, 1, 0},
        {true, false, false, 1, 0},
        {true, true, false, 0, 1},
        {true, true, true, 0, 0},
    };
    // The owner window is the one an address of no shape was given with.
    session->Client().Connect(&world->frame, "1.2.3.4:5:6");
    for (const auto& c : cases) {
        CRecordingForgotPasswordDialog dialog;
        dialog.SetVisible(c.visible);
        dialog.SetCodeStep(c.codeStep);
        session->Sequence().Handlers().Context().ForgotPasswordDialog = c.withDialog ? &dialog : nullptr;
        // The frame keeps counting through all cases, and the Connect above may have posted too,
        // so each case compares with the counts taken just before its disconnect. The dialog is
        // new each time and starts from zero.
        const std::size_t before = world->frame.Count(WM_SESSION_CLOSED);
        const std::size_t statesBefore = world->frame.Count(WM_SESSION_STATE_CHANGED);
        session->Client().OnDisconnect(0);
        EXPECT_EQ(world->frame.Count(WM_SESSION_CLOSED) - before, c.closed) << c.visible << c.codeStep;
        EXPECT_EQ(dialog.SubmitEnabledCount(), c.submitEnabled) << c.visible << c.codeStep;
        // The state icons follow in every case.
        EXPECT_GE(world->frame.Count(WM_SESSION_STATE_CHANGED) - statesBefore, 1u);
    }
    // The last case's dialog ended with its loop pass, so the context must not keep pointing at
    // it.
    session->Sequence().Handlers().Context().ForgotPasswordDialog = nullptr;
}

// Connect itself has to follow the same rule when it can't use the address: the visible dialog
// gets Submit back, the hidden one leaves the window to be closed.
TEST_F(SessionWalkTest, UnusableAddressHeedsTheForgottenPasswordDialog)
{
    CRecordingForgotPasswordDialog dialog;
    session->Sequence().Handlers().Context().ForgotPasswordDialog = &dialog;
    dialog.SetVisible(true);
    session->Client().Connect(&world->frame, "1.2.3.4:5:6");  // no shape of an address
    EXPECT_EQ(world->frame.Count(WM_SESSION_CLOSED), 0u);
    EXPECT_EQ(dialog.SubmitEnabledCount(), 1);
    dialog.SetVisible(false);
    session->Client().Connect(&world->frame, "1.2.3.4:5:6");
    // The count runs over both calls, so 1 also confirms that the first Connect posted nothing.
    EXPECT_EQ(world->frame.Count(WM_SESSION_CLOSED), 1u);
    session->Sequence().Handlers().Context().ForgotPasswordDialog = nullptr;
}

}  // namespace
}  // namespace VRK::Net
