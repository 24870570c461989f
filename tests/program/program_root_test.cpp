// The program's root itself, run in this process against the loopback servers, driven as a
// user drives it: a new password typed at log-in reaches the server; the lamps go grey on a
// log-out and green again on the next log-in; with a loss on the book, a Global Property M2M
// limit below it is refused; a breach makes the server see the cancel of the user's open
// order; and a position's M2M follows the quotes after a log-in again and after the
// broadcast line was down, while the broadcast lamp showed it down; a line that drops in the
// middle of the download sequence leaves "DisConnected" in the status bar; a SIGTERM ends the
// program even with the lock screen up, which refuses every close. Each test starts the
// program once (a process holds one application object and one program), so every test runs
// in a process of its own.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "app/events/password_dialogs.h"
#include "app/frame/commands/command_ids.h"
#include "app/frame/flows/login_flow.h"
#include "app/frame/main_frame.h"
#include "app/frame/status/frame_session_events.h"
#include "app/frame/status/status_bar.h"
#include "app/frame/status/status_bar_rules.h"
#include "app/tests/main_frame_access.h"
#include "base/records/order_record.h"
#include "base/records/order_store.h"
#include "base/tags.h"
#include "base/wire/tag_value.h"
#include "net/broadcast/broadcast_client.h"
#include "net/broadcast/session_hub.h"
#include "net/wire/message_codes.h"
#include "tests/loopback_end_to_end.h"
#include "tests/program_support/global_property.h"
#include "tests/program_support/program_driver.h"
#include "tests/program_support/program_run.h"
#include "tools/broadcast_server.h"
#include "ui/login/login_dialog.h"
#include "ui/login/tests/login_test_support.h"
#include "ui/popup_window.h"
#include "ui/theme/status_grid.h"

namespace VRK::Testing {
namespace {

using namespace std::chrono_literals;
using VRK::KORV::CMainFrame;
using VRK::Loopback::CLoginScenario;

constexpr const char* kFirstPassword = "pass-word-1";
constexpr const char* kNewPassword = "aB3d.f9";


class ProgramRootRun : public ProgramRunTest {
protected:
    // The terms taken and the circular seen; a second run in this process is skipped.
    void Start(VRK::Loopback::LoginMarketOptions options = {})
    {
        ASSERT_NO_FATAL_FAILURE(StartProgramHome("korvu_program_root", std::move(options)));
    }

    std::string Boxes() const { return driver.BoxTexts(); }
    bool BoxShown(const std::string& text) const { return driver.BoxShown(text); }

    static CMainFrame* Frame()
    {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* frame = qobject_cast<CMainFrame*>(widget))
                return frame;
        return nullptr;
    }
    // Both connection lamps show `icon` (and neither pane lost its lamp).
    static bool Lamps(int icon)
    {
        CMainFrame* frame = Frame();
        if (frame == nullptr || frame->StatusBar().View() == nullptr)
            return false;
        for (int pane : {VRK::KORV::kPaneInteractive, VRK::KORV::kPaneBroadcast})
            if (frame->StatusBar().Pane(pane) == nullptr || frame->StatusBar().Pane(pane)->pixmap().isNull() ||
                frame->StatusBar().View()->Icon(pane) != icon)
                return false;
        return true;
    }
    // The connection pop-up's gateway lines: exchange -> (access image, broadcast image).
    static std::map<std::string, std::pair<int, int>> GatewayLines()
    {
        std::map<std::string, std::pair<int, int>> lines;
        QWidget* popup = Frame()->SessionEvents().ShowConnectionStatus();
        auto* grid = popup != nullptr ? popup->findChild<VRK::UI::CStatusGrid*>() : nullptr;
        if (grid == nullptr)
            return lines;
        for (const char* exchange : {"NSECM", "NSEFO"})
            if (VRK::UI::CVRKPGridRow* row = grid->FindRow(exchange))
                lines[exchange] = {row->GetItem(0)->image, row->GetItem(1)->image};
        popup->close();
        return lines;
    }
    static VRK::UI::DlgKORVULogin* OpenLogin()
    {
        return VRK::UI::Test::VisibleDialog<VRK::UI::DlgKORVULogin>();
    }
    // The text of a field of the first request of that code (any connection; "<absent>").
    std::string FieldOf(std::uint16_t code, std::uint16_t tag) const
    {
        for (const auto& packet : access->Received()) {
            if (CLoginScenario::CodeOf(packet) != code)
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
    int CountOf(std::uint16_t code) const
    {
        int count = 0;
        for (const auto& packet : access->Received())
            count += CLoginScenario::CodeOf(packet) == code ? 1 : 0;
        return count;
    }
    // A working order of the user, as the server reports it.
    void SendWorkingOrder(std::int32_t id)
    {
        VRK::KORV::OrderRecord order = VRK::KORV::MakeEmptyOrder();
        std::snprintf(order.UserID, sizeof order.UserID, "%s", scenario->Options().LoginId.c_str());
        order.KORVOrderID = id;
        order.OrderKey = 9;
        order.OrderStatus = VRK::KORV::kOrderStatusWorking;
        VRK::KORV::COrderCtrl encoder;
        VRK::Base::CTagValueMessage message;
        encoder.EncodeOrder(message, order, nullptr, false, VRK::Net::MSG_ORDER_UPDATE);
        message.Finish();
        access->SendToAll(VRK::Loopback::Packet(message.GetData(), message.GetData() + message.GetSize()));
    }
    // Whether the server saw a cancel request of the order.
    bool CancelSent(std::int32_t id) const
    {
        for (const auto& packet : access->Received()) {
            if (CLoginScenario::CodeOf(packet) != VRK::KORV::kCancelRequestCode)
                continue;
            VRK::Base::CTagValueReader reader(packet.bytes.data(), packet.bytes.size());
            std::int32_t cancelled = 0;
            if (reader.Frame())
                while (reader.NextTag())
                    if (reader.GetTag() == VRK::Tag::KORVOrderID)
                        reader.Get(cancelled);
            if (cancelled == id)
                return true;
        }
        return false;
    }
};

TEST_F(ProgramRootRun, ANewPasswordTypedAtLogInReachesTheServerAndTheLampsFollowALogOutAndTheNextLogIn)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    if (IsSkipped())
        return;
    const std::string loginId = scenario->Options().LoginId;
    bool greySeen = false;
    std::map<std::string, std::pair<int, int>> lines;
    const int result = Run({
        [&] { return CProgramDriver::TypeLogIn(loginId, kFirstPassword, kNewPassword); },
        // The servers report every gateway of the user's exchanges open: green lamps, and
        // green lines in the connection pop-up.
        [&] { return Lamps(VRK::KORV::kStatusIconAllUp); },
        [&] {
            lines = GatewayLines();
            return true;
        },
        [&] {
            QTimer::singleShot(0, [] { Frame()->OnCommand(VRK::KORV::kCommandLogOut, 0); });
            return true;
        },
        // The log-out is asked, answered, the line closes and the dialog comes back.
        [&] {
            greySeen = greySeen || Lamps(VRK::KORV::kStatusIconNotConnected);
            return greySeen && OpenLogin() != nullptr;
        },
        [&] { return CProgramDriver::TypeLogIn(loginId, kNewPassword, {}); },
        [&] { return Lamps(VRK::KORV::kStatusIconAllUp) && CountOf(VRK::Net::MSG_LOGIN_REQUEST) == 2; },
    });
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(greySeen);
    const std::pair<int, int> open{VRK::UI::kImageOpen, VRK::UI::kImageOpen};
    EXPECT_EQ(lines, (std::map<std::string, std::pair<int, int>>{{"NSECM", open}, {"NSEFO", open}}));
    // The pre-login carries the new password beside the old; the login carries the new one.
    EXPECT_EQ(FieldOf(VRK::Net::MSG_PRE_LOGIN_REQUEST, VRK::Tag::NewPassword), kNewPassword) << Boxes();
    EXPECT_EQ(FieldOf(VRK::Net::MSG_PRE_LOGIN_REQUEST, VRK::Tag::Password), kFirstPassword);
    EXPECT_EQ(FieldOf(VRK::Net::MSG_LOGIN_REQUEST, VRK::Tag::Password), kNewPassword);
}

// The demo book's server position: 50 bought at 110 on the first segment's contract 12.
VRK::Net::BroadCastRecord QuoteOfContract12(double ltp, std::uint32_t sequence)
{
    VRK::Net::BroadCastRecord quote = VRK::Loopback::MakeLoopbackQuote(11, sequence);
    quote.LTP = ltp;
    return quote;
}

TEST_F(ProgramRootRun, ALossRefusesAnM2MLimitBelowItAndABreachCancelsTheUsersOpenOrderAtTheServer)
{
    VRK::Loopback::LoginMarketOptions options;
    VRK::Loopback::AddDemoPositions(options);
    ASSERT_NO_FATAL_FAILURE(Start(options));
    if (IsSkipped())
        return;
    std::uint32_t sequence = 1;
    const auto quote = [&](double ltp) {
        const VRK::Net::BroadCastRecord record = QuoteOfContract12(ltp, ++sequence);
        broadcast.SendQuotes(&record, 1);
    };
    // Sets the Global Property pane's M2M limit as the user types it.
    const auto enterM2M = [&](double limit) {
        return ChangeGlobalProperty(*Frame(), u"M2M", VRK::UI::CPropertyValue::Double(limit));
    };
    const auto openOrder = [&] { SendWorkingOrder(900); };
    const std::string loginId = scenario->Options().LoginId;
    const int result = Run({
        [&] { return CProgramDriver::TypeLogIn(loginId, kFirstPassword, {}); },
        [&] { return Lamps(VRK::KORV::kStatusIconAllUp); },
        // 80 makes the position lose 1,500; the next tick of the frame shows it.
        [&] {
            quote(80);
            return VRK::KORV::MainFrameAccess::ShownM2M(*Frame()) <= -1500 + 0.01;
        },
        [&] { return enterM2M(1000); },
        [&] { return BoxShown("Entered M2M: 1000.00"); },
        // A limit above the loss is taken, and the order is open.
        [&] {
            openOrder();
            return enterM2M(2000);
        },
        [&] { return Frame()->UserRisk().m_bM2MRiskArmed; },
        // 40 loses 3,500: past the limit.
        [&] {
            quote(40);
            return CountOf(VRK::KORV::kCancelRequestCode) > 0;
        },
        // The breach is told after the cancels went out.
        [&] { return BoxShown("M2M has been breached"); },
    });
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(BoxShown("Entered M2M: 1000.00 is less than Current Expiry M2M: -1500.00")) << Boxes();
    EXPECT_TRUE(BoxShown("M2M has been breached")) << Boxes();
    EXPECT_TRUE(CancelSent(900)) << "the server saw no cancel of order 900";
}

// A position's M2M follows the quotes through a log-out and a log-in, and through a
// broadcast line that goes down and comes back: each new line is asked for the position's
// contract, and the broadcast lamp is dark while its line is.
TEST_F(ProgramRootRun, M2MFollowsTheQuotesAcrossARelogInAndABroadcastLineThatWasDown)
{
    VRK::Loopback::LoginMarketOptions options;
    VRK::Loopback::AddDemoPositions(options);
    ASSERT_NO_FATAL_FAILURE(Start(options));
    if (IsSkipped())
        return;
    const std::uint16_t broadcastPort = broadcast.Port();
    std::uint32_t sequence = 1;
    // Quotes the contract until the frame shows the position's M2M at that price (50
    // bought at 110).
    const auto quotedTo = [&](double ltp) {
        const VRK::Net::BroadCastRecord record = QuoteOfContract12(ltp, ++sequence);
        broadcast.SendQuotes(&record, 1);
        return std::fabs(VRK::KORV::MainFrameAccess::ShownM2M(*Frame()) - 50 * (ltp - 110)) < 0.01;
    };
    // The contract's watch subscriptions the broadcast server saw since they were cleared.
    const VRK::Net::ContractKey contract = QuoteOfContract12(0, 0).Key;
    const auto asked = [&] {
        int count = 0;
        for (const VRK::Loopback::BroadcastRequest& r : broadcast.Requests())
            count += r.code == VRK::Net::kBcastWatch && VRK::Net::ContractKeyEqual{}(r.key, contract) ? 1 : 0;
        return count;
    };
    const auto broadcastLamp = [] { return Frame()->StatusBar().View()->Icon(VRK::KORV::kPaneBroadcast); };
    const std::string loginId = scenario->Options().LoginId;
    int askedAfterRelogIn = 0, askedAfterReconnect = 0;
    bool loggedOut = false, dark = false;
    const int result = Run({
        [&] { return CProgramDriver::TypeLogIn(loginId, kFirstPassword, {}); },
        [&] { return Lamps(VRK::KORV::kStatusIconAllUp); },
        [&] { return quotedTo(80); },
        [&] {
            broadcast.ClearRequests();
            QTimer::singleShot(0, [] { Frame()->OnCommand(VRK::KORV::kCommandLogOut, 0); });
            return true;
        },
        [&] {
            loggedOut = loggedOut || Lamps(VRK::KORV::kStatusIconNotConnected);
            return loggedOut && OpenLogin() != nullptr;
        },
        [&] { return CProgramDriver::TypeLogIn(loginId, kFirstPassword, {}); },
        [&] { return Lamps(VRK::KORV::kStatusIconAllUp) && asked() > 0; },
        [&] { return quotedTo(40); },
        // The broadcast server goes away: its line drops and no connect gets through. The
        // new client retries at once, not after the user's ten seconds.
        [&] {
            askedAfterRelogIn = asked();
            VRK::KORV::MainFrameAccess::Net(*Frame())->Broadcast().Use(
                [](VRK::Net::CaBroadcast& client) { client.SetReconnectWait(std::chrono::milliseconds(50)); });
            broadcast.Stop();
            broadcast.ClearRequests();
            return true;
        },
        [&] {
            dark = broadcastLamp() == VRK::KORV::kStatusIconNotConnected;
            return dark;
        },
        [&] { return broadcast.Start(broadcastPort); },
        [&] { return broadcastLamp() == VRK::KORV::kStatusIconAllUp && asked() > 0; },
        [&] { return quotedTo(60); },
    });
    EXPECT_EQ(result, 0);
    askedAfterReconnect = asked();
    EXPECT_TRUE(dark);
    // Once on each new line.
    EXPECT_EQ(askedAfterRelogIn, 1);
    EXPECT_EQ(askedAfterReconnect, 1);
}

// Log Out with a working order asks first; Yes cancels it at the server before the log-out.
TEST_F(ProgramRootRun, LogOutWithAWorkingOrderAsksAndYesCancelsItAtTheServer)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    if (IsSkipped())
        return;
    bool loggedOut = false;
    driver.Answers = {{"There are Working Orders!", "Yes"}, {"There are working orders!", "Yes"}};
    const int result = Run({
        [&] { return CProgramDriver::TypeLogIn(scenario->Options().LoginId, kFirstPassword, {}); },
        [&] { return Lamps(VRK::KORV::kStatusIconAllUp); },
        // The user has "Pending Confirmation" on.
        [&] {
            VRK::KORV::MainFrameAccess::Settings(*Frame())->m_bPendingConfirmation = true;
            SendWorkingOrder(901);
            return true;
        },
        [&] {
            VRK::KORV::IFrameCloseServices* services = Frame()->CloseFlow().Services();
            return services != nullptr && services->WorkingOrders() == 1;
        },
        [&] {
            QTimer::singleShot(0, [] { Frame()->OnCommand(VRK::KORV::kCommandLogOut, 0); });
            return true;
        },
        [&] {
            loggedOut = loggedOut || Lamps(VRK::KORV::kStatusIconNotConnected);
            return loggedOut && OpenLogin() != nullptr;
        },
    });
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(BoxShown("There are Working Orders!")) << Boxes();
    EXPECT_TRUE(CancelSent(901)) << "the server saw no cancel of order 901; boxes: " << Boxes();
}

// A refused log-in, a good one, a log-out and a log-in again: never two login dialogs at
// once, and the log-out's notice goes with the next log-in.
TEST_F(ProgramRootRun, ARefusedLogInAndALogOutLeaveOneLoginDialogAndNoLoggedOutNoticeAfterTheLogIn)
{
    VRK::Loopback::LoginMarketOptions options;
    options.RefusePassword = "wrong-word";
    ASSERT_NO_FATAL_FAILURE(Start(options));
    if (IsSkipped())
        return;
    const std::string loginId = scenario->Options().LoginId;
    const auto visibleLogins = [] {
        int shown = 0;
        for (QWidget* window : QApplication::topLevelWidgets())
            if (qobject_cast<VRK::UI::DlgKORVULogin*>(window) != nullptr && window->isVisible())
                ++shown;
        return shown;
    };
    const auto loggedOutNotice = [] {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (auto* toast = qobject_cast<VRK::UI::CVRKPPopupWindow*>(window);
                toast != nullptr && toast->isVisible() && toast->Text().contains(QStringLiteral("Logged out.")))
                return true;
        return false;
    };
    // Looked at between the driver's steps, inside whatever dialog runs.
    int mostLogins = 0;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] { mostLogins = std::max(mostLogins, visibleLogins()); });
    watch.start(5);
    bool noticeSeen = false;
    int calm = 0;
    bool noticeAfterLogIn = false;
    const int result = Run({
        [&] { return CProgramDriver::TypeLogIn(loginId, "wrong-word", {}); },
        // The refusal: the dialog is back (its box answered by the driver) for another try.
        [&] { return CountOf(VRK::Net::MSG_LOGIN_REQUEST) == 1 && OpenLogin() != nullptr && ++calm > 25; },
        [&] { return CProgramDriver::TypeLogIn(loginId, kFirstPassword, {}); },
        [&] { return Lamps(VRK::KORV::kStatusIconAllUp) && visibleLogins() == 0; },
        [&] {
            QTimer::singleShot(0, [] { Frame()->OnCommand(VRK::KORV::kCommandLogOut, 0); });
            return true;
        },
        [&] {
            noticeSeen = noticeSeen || loggedOutNotice();
            return noticeSeen && OpenLogin() != nullptr;
        },
        [&] { return CProgramDriver::TypeLogIn(loginId, kFirstPassword, {}); },
        [&] {
            calm = 0;
            return Lamps(VRK::KORV::kStatusIconAllUp) && CountOf(VRK::Net::MSG_LOGIN_REQUEST) == 3;
        },
        // A while after the log-in: the notice did not stay, no dialog came back.
        [&] {
            noticeAfterLogIn = noticeAfterLogIn || loggedOutNotice();
            return ++calm > 50;
        },
    });
    watch.stop();
    EXPECT_EQ(result, 0) << Boxes();
    EXPECT_TRUE(noticeSeen) << "the log-out showed no \"Logged out.\" notice";
    EXPECT_LE(mostLogins, 1) << Boxes();
    EXPECT_FALSE(noticeAfterLogIn);
    EXPECT_EQ(visibleLogins(), 0);
}

// The machine shuts down while the workspace is locked: the lock screen refuses to close,
// and still the program ends when told to, with its settings kept.
TEST_F(ProgramRootRun, SigtermEndsTheProgramWhileTheLockScreenRefusesToClose)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    if (IsSkipped())
        return;
    const int result = Run({
        [&] { return CProgramDriver::TypeLogIn(scenario->Options().LoginId, kFirstPassword, {}); },
        [&] { return Lamps(VRK::KORV::kStatusIconAllUp); },
        [&] {
            QTimer::singleShot(0, [] { Frame()->OnCommand(VRK::KORV::Cmd::kLockWorkstation, 0); });
            return true;
        },
        [&] {
            auto* lock = VRK::UI::Test::VisibleDialog<VRK::KORV::DlgLockScreen>();
            return lock != nullptr && lock->isVisible();
        },
    });
    EXPECT_EQ(result, 0) << Boxes();
    EXPECT_TRUE(std::ifstream(root / "Settings.xml").good());
}

// The access line drops on the trade download request: whatever start-up step comes late,
// the status bar goes on saying the line is down.
TEST_F(ProgramRootRun, ALineDroppedInTheMiddleOfTheDownloadStaysDisConnectedInTheStatusBar)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    if (IsSkipped())
        return;
    scenario->DropOnNext(VRK::Net::MSG_TRADE_DOWNLOAD_REQUEST);
    const auto says = [](const std::string& text) {
        const VRK::KORV::CFrameStatusBar& status = Frame()->StatusBar();
        for (QLabel* pane : {status.MessagePane(), status.TrafficPane()})
            if (pane == nullptr || !pane->text().contains(QString::fromStdString(text)))
                return false;
        return true;
    };
    std::string shown;
    int held = 0;
    const int result = Run({
        [&] { return CProgramDriver::TypeLogIn(scenario->Options().LoginId, kFirstPassword, {}); },
        [&] { return CountOf(VRK::Net::MSG_TRADE_DOWNLOAD_REQUEST) == 1 && says("DisConnected"); },
        // Two ticks of the frame's clock and what the download had queued behind the request.
        [&] {
            shown = Frame()->StatusBar().MessagePane()->text().toStdString() + " | " +
                    Frame()->StatusBar().TrafficPane()->text().toStdString();
            held = says("DisConnected") ? held + 1 : 0;
            return held == 125;
        },
    });
    EXPECT_EQ(result, 0) << shown << "\n" << Boxes();
    EXPECT_EQ(held, 125) << shown;
}

}  // namespace
}  // namespace VRK::Testing
