// The log-in dialogs' widgets against the loopback access server, with the main frame's
// target on Qt's event loop: the second factor is asked from the session's work-pool
// thread while the UI thread stays live, and the forgotten-password dialog runs its two
// steps through to the reset reply 397.

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <thread>

#include "app/frame/dialogs/forgot_password_seam.h"
#include "app/frame/dialogs/login_dialog_session.h"
#include "app/frame/dialogs/second_factor_answers.h"
#include "base/session_codes/window_messages.h"
#include "base/tags.h"
#include "base/wire/rc4_key.h"
#include "base/wire/tag_value.h"
#include "net/access/session_handlers.h"
#include "net/wire/message_codes.h"
#include "tools/access_server.h"
#include "tools/broadcast_server.h"
#include "tools/login_scenario.h"
#include "tools/login_session.h"
#include "ui/login/forgot_password_dialog.h"
#include "ui/login/second_factor_dialogs.h"
#include "ui/login/tests/login_test_support.h"
#include "ui/message_box.h"
#include "ui/qt_message_target.h"

namespace VRK::UI {
namespace {

namespace fs = std::filesystem;
using namespace VRK::Net;
using Test::App;
using Test::KeyClicks;
using Test::SpinUntil;
using Test::VisibleDialog;
using VRK::Loopback::CLoginScenario;

// A session wired as the shell wires it, reporting to a window target on Qt's loop.
class CQtLoginSession {
public:
    CQtLoginSession(VRK::Testing::LoginWorld& world, VRK::Platform::IMessageTarget& frame,
                    IForgotPasswordDialog* forgot)
    {
        SequenceContext context = world.Context();
        context.Owner = &frame;
        m_session.Sequence().Configure(context);
        SessionDispatchParts parts = SessionPartsOf(m_session.Sequence());
        parts.Trades.Trades = &world.trades;
        parts.Trades.PositionTrades = &world.positionTrades;
        parts.Orders.Orders = &world.orders;
        m_session.Wire(std::move(parts));
        m_session.Sequence().Handlers().Context().ForgotPasswordDialog = forgot;
    }
    CaClient& Client() { return m_session; }

private:
    CAccessSession m_session;
};

// The main frame's target, noting which thread sent the second-factor question.
class CNotingFrameTarget final : public CQtMessageTarget {
public:
    using CQtMessageTarget::CQtMessageTarget;
    LRESULT SendMessage(std::uint32_t message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_SHOW_SECOND_FACTOR)
            secondFactorSender = std::this_thread::get_id();
        return CQtMessageTarget::SendMessage(message, wParam, lParam);
    }
    std::atomic<std::thread::id> secondFactorSender{};
};

class LoginDialogsLoopback : public ::testing::Test {
public:
    static void SetUpTestSuite() { VRK::Base::InstallKeys("", ""); }

    void SetUp() override
    {
        App();
        char pattern[] = "/tmp/korvu_login_dialogs_XXXXXX";
        root = ::mkdtemp(pattern);
        ::setenv("KORVU_HOME", root.c_str(), 1);
        std::ofstream(root / "config.ini") << "[COMMON]\nBroadcastIP=\n";
        world = std::make_unique<VRK::Testing::LoginWorld>(root.string());
        world->settings.PasswordRetain = [] { return true; };
        ASSERT_TRUE(broadcast.Start(0));
        broadcast.SetMulticastGroup("127.0.0.1:0");
        frame = std::make_unique<CNotingFrameTarget>([this](std::uint32_t message, WPARAM wParam, LPARAM lParam) {
            return OnFrameMessage(message, wParam, lParam);
        });
    }

    void StartServer(VRK::Loopback::LoginMarketOptions options)
    {
        options.BroadcastAddress = "127.0.0.1:" + std::to_string(broadcast.Port());
        scenario = std::make_shared<CLoginScenario>(options);
        VRK::Loopback::AccessServerOptions serverOptions;
        serverOptions.speakFirst = true;  // the session stays plain
        access = std::make_unique<VRK::Loopback::CAccessServer>(scenario, serverOptions);
        ASSERT_TRUE(access->Start(0));
        world->login.SetLoginId(options.LoginId);
        world->login.SetPassword("pass-word-1");
        world->login.SetHostAddress(access->Address());
    }

    void TearDown() override
    {
        // A session thread waiting on the frame is answered before the session goes.
        frame->Close();
        session.reset();
        world->net.Broadcast().Stop();
        if (access)
            access->Stop();
        broadcast.Stop();
        world.reset();
        frame.reset();
        ::unsetenv("KORVU_HOME");
        fs::remove_all(root);
    }

    // The main frame's mailbox: the second factor is answered by its dialog; every other
    // message is counted and its handler-owned payload freed.
    LRESULT OnFrameMessage(std::uint32_t message, WPARAM wParam, LPARAM lParam)
    {
        ++counts[message];
        if (message == WM_SHOW_SECOND_FACTOR) {
            askedOnUiThread = std::this_thread::get_id() == uiThread;
            VRK::KORV::CSessionSecondFactorAnswers answers(world->answers);
            return C2FALoginQueDlg::AnswerSecondFactor(wParam, answers, nullptr);
        }
        FreeUntakenPayload(message, wParam, lParam);
        return 0;
    }

    std::string TextOf(std::uint16_t code, std::uint16_t tag) const
    {
        for (const auto& packet : access->Received()) {
            if (CLoginScenario::CodeOf(packet) != code)
                continue;
            VRK::Base::CTagValueReader reader(packet.bytes.data(), packet.bytes.size());
            if (!reader.Frame())
                break;
            while (reader.NextTag()) {
                std::string text;
                if (reader.GetTag() == tag && reader.GetStdString(text))
                    return text;
            }
            break;
        }
        return "<absent>";
    }

    fs::path root;
    std::unique_ptr<VRK::Testing::LoginWorld> world;
    VRK::Loopback::CBroadcastServer broadcast;
    std::shared_ptr<CLoginScenario> scenario;
    std::unique_ptr<VRK::Loopback::CAccessServer> access;
    std::unique_ptr<CNotingFrameTarget> frame;
    std::unique_ptr<CQtLoginSession> session;
    std::map<std::uint32_t, int> counts;  // UI thread
    const std::thread::id uiThread = std::this_thread::get_id();
    bool askedOnUiThread = false;
};

TEST_F(LoginDialogsLoopback, TheSecondFactorIsAskedFromTheWorkPoolThreadAndReachesTheLogin)
{
    VRK::Loopback::LoginMarketOptions options;
    options.SecondFactorQuestion = "Enter the code sent to your phone";
    StartServer(options);

    // The UI thread's timer keeps ticking while the dialog waits for its answer; the answer
    // is typed once it has ticked a few times with the dialog open.
    int ticks = 0, ticksWhileOpen = 0;
    std::string question;
    QTimer typist;
    typist.setInterval(2);
    QObject::connect(&typist, &QTimer::timeout, [&] {
        ++ticks;
        C2FALoginQueDlg* dialog = VisibleDialog<C2FALoginQueDlg>();
        if (dialog == nullptr || !dialog->isVisible())
            return;
        if (++ticksWhileOpen < 5)
            return;
        question = dialog->QuestionLine()->text().toStdString();
        dialog->AnswerEdit()->setText(QStringLiteral("4321"));
        dialog->SubmitButton()->click();
    });
    typist.start();

    session = std::make_unique<CQtLoginSession>(*world, *frame, nullptr);
    session->Client().Connect(frame.get(), access->Address());
    ASSERT_TRUE(SpinUntil([&] { return counts[WM_LOGIN_COMPLETED] >= 1; }));
    typist.stop();

    EXPECT_EQ(counts[WM_SHOW_SECOND_FACTOR], 1);
    // The question came as a Send from another thread, which waited for the dialog that
    // ran on the UI thread.
    EXPECT_NE(frame->secondFactorSender.load(), std::thread::id());
    EXPECT_NE(frame->secondFactorSender.load(), uiThread);
    EXPECT_TRUE(askedOnUiThread);
    EXPECT_GE(ticksWhileOpen, 5);
    EXPECT_EQ(question, "Enter the code sent to your phone");
    EXPECT_EQ(TextOf(MSG_LOGIN_REQUEST, VRK::Tag::OneTimeCode), "4321");
    EXPECT_EQ(world->answers.Get(1), "");
    EXPECT_EQ(world->tables.LoginMessage(), "");
}

TEST_F(LoginDialogsLoopback, TheForgottenPasswordFlowRunsToTheResetReplyAndHidesTheDialog)
{
    StartServer({});
    const std::string userId = scenario->Options().LoginId;
    CScriptedMessageBox box;
    CWindowProxyTarget target;
    std::unique_ptr<FORGOTPASS> dialog;
    std::unique_ptr<VRK::KORV::CForgotPasswordSeam> seam;  // the session's road to the dialog, as the shell's
    VRK::KORV::CLoginDialogStarter starter({[&]() -> CaClient* { return session ? &session->Client() : nullptr; },
                                            [&]() -> CaClient* {
                                                session = std::make_unique<CQtLoginSession>(*world, *frame, seam.get());
                                                return &session->Client();
                                            },
                                            frame.get()});
    dialog = std::make_unique<FORGOTPASS>(
        ForgotPasswordParts{&world->login, &starter, frame.get(), &world->loginFlags.UserIdLocked, &box, &target});
    seam = std::make_unique<VRK::KORV::CForgotPasswordSeam>(*dialog);
    // The session and the targets go before the dialog they reach, whatever way the test ends.
    struct SessionFirst {
        LoginDialogsLoopback& test;
        CWindowProxyTarget& target;
        ~SessionFirst()
        {
            target.Close();
            test.frame->Close();
            test.session.reset();
        }
    } sessionFirst{*this, target};

    dialog->ShowFor(userId);
    KeyClicks(dialog->ContactEdit(), QStringLiteral("user@example.invalid"));
    dialog->SubmitButton()->click();
    ASSERT_TRUE(SpinUntil([&] { return dialog->CodeStep(); }));
    EXPECT_EQ(dialog->NoteLabel()->text(), "OTP sent to user@example.invalid");
    EXPECT_TRUE(dialog->CodeEdit()->isEnabled());
    EXPECT_TRUE(box.Shown().empty());

    KeyClicks(dialog->CodeEdit(), QString::fromStdString(scenario->Options().ResetCode));
    KeyClicks(dialog->NewPasswordEdit(), QStringLiteral("aB3d.f"));
    KeyClicks(dialog->ConfirmEdit(), QStringLiteral("aB3d.f"));
    dialog->SubmitButton()->click();
    EXPECT_TRUE(box.Shown().empty());
    ASSERT_TRUE(SpinUntil([&] { return world->tables.PasswordResetDone.load() && !dialog->isVisible(); }));
    EXPECT_FALSE(dialog->IsVisible());
    EXPECT_EQ(scenario->ResetPassword(), "aB3d.f");
    EXPECT_EQ(TextOf(MSG_OTP_NEW_PASSWORD_REQUEST, VRK::Tag::OneTimeCode), scenario->Options().ResetCode);
    EXPECT_EQ(world->login.GetPassword(), "aB3d.f");
    // The walk goes on to the log-in with the new password.
    ASSERT_TRUE(SpinUntil([&] { return counts[WM_LOGIN_COMPLETED] >= 1; }));
    EXPECT_EQ(TextOf(MSG_LOGIN_REQUEST, VRK::Tag::Password), "aB3d.f");
}

}  // namespace
}  // namespace VRK::UI
