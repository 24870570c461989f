// The broker information and the notification preferences against the loopback access
// server: "ADMIN" opens the broker dialog, edits a field, a member code and a link and
// saves; opening it again shows the edits; the preferences arrive in the download, and a
// box saved in their dialog reaches the server. Another user's 399 is refused there.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <QLineEdit>
#include <QPushButton>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "app/reference_services.h"
#include "app/session_root.h"
#include "app/settings/app_settings.h"
#include "base/session_codes/exchange_tables.h"
#include "base/session_codes/window_messages.h"
#include "base/tags.h"
#include "base/wire/rc4_key.h"
#include "base/wire/tag_value.h"
#include "net/session/session_dispatch.h"
#include "platform/tests/recording_target.h"
#include "positions/error_report/error_report_book.h"
#include "positions/error_report/error_report_profile.h"
#include "settings/broker_info_dialog.h"
#include "settings/broker_info_messages.h"
#include "settings/user_preference_dialog.h"
#include "tools/access_server.h"
#include "tools/broadcast_server.h"
#include "tools/login_scenario.h"
#include "ui/message_box.h"
#include "ui/tests/ui_test_support.h"

namespace VRK::Testing {
namespace {

using namespace VRK::Net;
using VRK::Settings::CBrokerInfoViewProxy;
using VRK::Settings::DlgBrokerInfo;
namespace fs = std::filesystem;

// Waits on this thread, which is also the dialogs' UI thread, running its queued events.
bool WaitPumping(const std::function<bool()>& done)
{
    // Up to 2000 rounds with a 5 ms sleep give the condition at least ten seconds. Events are run
    // before each check, since what is waited for may depend on a queued event.
    for (int i = 0; i < 2000; ++i) {
        VRK::UI::Test::Pump();
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // One more look, for a condition that came true during the last sleep.
    return done();
}

// One home folder, one pair of servers and one recording main frame, shared by the log-ins of a
// test, so that what one session saves at the server is there for the next. Sessions are handed
// pointers to frame and services and therefore have to end before the world does.
struct LoopbackWorld {
    LoopbackWorld()
    {
        VRK::UI::Test::App();
        VRK::Base::InstallKeys("", "");
        // mkdtemp writes the chosen name over the X's, so this has to be an array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/korvu_broker_XXXXXX";
        root = ::mkdtemp(pattern);
        ::setenv("KORVU_HOME", root.c_str(), 1);
        // The temporary stream closes at the end of the statement, so the file is complete before
        // a session is given its path.
        std::ofstream(root / "config.ini") << "[COMMON]\nBroadcastIP=\n";
        // Port 0 lets the system pick a free port. It is known only once the server has started,
        // which is why BroadcastAddress is filled in afterwards and the scenario is made after
        // that.
        broadcast.Start(0);
        broadcast.SetMulticastGroup("127.0.0.1:0");
        options.BroadcastAddress = "127.0.0.1:" + std::to_string(broadcast.Port());
        options.LoginId = "ADMIN";
        scenario = std::make_shared<VRK::Loopback::CLoginScenario>(options);
        VRK::Loopback::AccessServerOptions serverOptions;
        serverOptions.speakFirst = true;
        // The server shares the scenario with the test, which looks into its broker desk to see
        // what arrived.
        access = std::make_unique<VRK::Loopback::CAccessServer>(scenario, serverOptions);
        access->Start(0);
        // No real window takes the recorded messages, so the payload of a posted one is freed
        // here. A sent message is left alone.
        frame.SetHandler([](const VRK::Platform::CRecordingTarget::Entry& entry) -> VRK::Platform::LRESULT {
            if (!entry.sent)
                FreeUntakenPayload(entry.message, entry.wParam, entry.lParam);
            return 0;
        });
    }
    ~LoopbackWorld()
    {
        // Both servers are stopped before the home folder is removed.
        access->Stop();
        broadcast.Stop();
        ::unsetenv("KORVU_HOME");
        fs::remove_all(root);
    }

    // A session root logged in as the user, its download done.
    std::unique_ptr<KORV::CSessionRoot> LogIn(const std::string& loginId)
    {
        KORV::SessionRootSeams seams;
        seams.MainFrame = &frame;
        seams.Services = &services;
        KORV::SessionRootOptions rootOptions;
        rootOptions.StoreFolder = root.string();
        rootOptions.ConfigIniPath = (root / "config.ini").string();
        auto sessions = std::make_unique<KORV::CSessionRoot>(seams, rootOptions);
        // The frame is shared, so an earlier log-in's completion is still counted. If the count is
        // 1 here, the wait below needs 2; waiting for a count above 0 would end at once.
        const std::size_t before = frame.Count(WM_LOGIN_COMPLETED);
        EXPECT_TRUE(sessions->LogIn(loginId, "pass-word-1", access->Address()));
        EXPECT_TRUE(WaitPumping([&] { return frame.Count(WM_LOGIN_COMPLETED) > before; }));
        // Completion of the log-in is not taken as the end of the download: the two exchanges'
        // preferences are waited for separately, because the test reads them.
        EXPECT_TRUE(WaitPumping([&] { return sessions->Tables().CopyNotificationPreferences().size() == 2; }));
        return sessions;
    }

    fs::path root;
    VRK::Loopback::CBroadcastServer broadcast;
    VRK::Loopback::LoginMarketOptions options;
    std::shared_ptr<VRK::Loopback::CLoginScenario> scenario;
    std::unique_ptr<VRK::Loopback::CAccessServer> access;
    VRK::Platform::CRecordingTarget frame;
    KORV::CErrorReportProfile profile;
    // Members are initialized in the order they are declared: the book needs profile, and services
    // dereferences book and names settings, so these have to stay above it.
    std::unique_ptr<KORV::CErrorReportBook> book{std::make_unique<KORV::CErrorReportBook>(profile, "/tmp")};
    KORV::AppSettings settings;
    KORV::CProgramSequenceServices services{*book, nullptr, settings};
};

// The dialog keeps a reference to the session in its send function and a pointer to the proxy and
// the box, so the caller's objects must outlive it. It comes back filled, or after a recorded
// failure when the answers stay away.
std::unique_ptr<DlgBrokerInfo> OpenBrokerInfo(KORV::CSessionRoot& sessions, CBrokerInfoViewProxy& proxy,
                                              VRK::UI::IMessageBox& box, const std::string& loginId)
{
    VRK::Settings::BrokerInfoDialogServices services;
    services.rules.send = [&sessions](VRK::Base::CTagValueMessage& message) {
        return sessions.Session().Send(message);
    };
    services.rules.loginId = loginId;
    services.rules.box = &box;
    services.exchanges = sessions.Tables().EnabledExchanges();
    services.proxy = &proxy;
    // Does nothing, so that no link is opened during a test.
    services.openLink = [](const std::string&) {};
    auto dialog = std::make_unique<DlgBrokerInfo>(std::move(services));
    dialog->show();
    // Links and broker fields are both waited for, since either may still be absent after show().
    // EXPECT is used because ASSERT cannot stand in a function that returns a value.
    EXPECT_TRUE(WaitPumping([&] {
        return dialog->LinkGridCtrl()->GetRowCount() >= 2 &&
               !dialog->Edit(DlgBrokerInfo::kDisplayName)->text().isEmpty();
    }));
    return dialog;
}

TEST(BrokerInfoEndToEnd, TheAdministratorsEditsReachTheServerAndComeBack)
{
    LoopbackWorld world;
    CBrokerInfoViewProxy proxy;
    VRK::UI::CScriptedMessageBox box;
    {
        auto sessions = world.LogIn("ADMIN");
        // Set before the dialog opens, so that the server's answers have a way to it.
        sessions->SetBrokerInfoView(&proxy);
        {
            auto dialog = OpenBrokerInfo(*sessions, proxy, box, "ADMIN");
            EXPECT_EQ(dialog->Edit(DlgBrokerInfo::kDisplayName)->text(), "Loopback Securities");
            auto* segments = dialog->SegmentGrid();
            // An ASSERT, because the rows are dereferenced next.
            ASSERT_EQ(segments->GetRowCount(), 2);
            EXPECT_EQ(segments->GetRow(0)->GetItem(1)->Text(), "LB-901");

            dialog->Edit(DlgBrokerInfo::kFirmName)->setText("Loopback Securities Ltd");
            // Editing starts by the row's id, not its index, and EndEdit closes the editor before
            // the next step. Row 1 is NSEFO, as the check at the server shows.
            segments->OnBeginInplaceEdit(segments->GetRow(1)->GetId(), 1);
            segments->Editor()->setText("LB-777");
            segments->EndEdit();
            auto* links = dialog->LinkGridCtrl();
            links->OnBeginInplaceEdit(links->GetRow(1)->GetId(), 0);
            links->Editor()->setText("Research Desk");
            links->EndEdit();
            dialog->Button1()->click();
            EXPECT_FALSE(dialog->isVisible());
        }
        VRK::Loopback::CBrokerDesk& desk = world.scenario->BrokerDesk();
        // Only the renamed link is waited for. The checks after it read the desk at once, so they
        // count on the firm name and the member code having been handled by then.
        ASSERT_TRUE(WaitPumping([&] { return desk.Links().count("Research Desk") == 1; }));
        EXPECT_EQ(desk.BrokerField(Tag::FirmName), "Loopback Securities Ltd");
        EXPECT_EQ(desk.Segments().at("NSEFO").first, "LB-777");
        // The old name is gone, so the edit renamed the link and did not add a second one.
        EXPECT_EQ(desk.Links().count("Research"), 0u);

        // Opened again, the dialog shows what was saved.
        {
            auto dialog = OpenBrokerInfo(*sessions, proxy, box, "ADMIN");
            EXPECT_EQ(dialog->Edit(DlgBrokerInfo::kFirmName)->text(), "Loopback Securities Ltd");
            EXPECT_EQ(dialog->SegmentGrid()->GetRow(1)->GetItem(1)->Text(), "LB-777");
            EXPECT_EQ(dialog->LinkGridCtrl()->GetRow(1)->GetItem(0)->Text(), "Research Desk");
            dialog->CancelButton()->click();
        }

        // The preferences came with the download; a box saved in their dialog reaches the server.
        {
            VRK::Settings::UserPreferenceServices services;
            services.table = sessions->Tables().CopyNotificationPreferences();
            services.exchanges = sessions->Tables().EnabledExchanges();
            services.send = [&sessions](VRK::Base::CTagValueMessage& message) {
                return sessions->Session().Send(message);
            };
            VRK::Settings::CDlgUserPreference preferences(std::move(services));
            ASSERT_EQ(preferences.Grid()->GetRowCount(), 10);
            // Set straight in the model, past the grid's click path; what is tested here is the
            // way from the model to the server.
            preferences.Model().SetCheck(2, 3, true);  // NSECM, Cancelled, e-mail
            preferences.SaveButton()->click();
        }
        ASSERT_TRUE(WaitPumping([&] { return desk.Preference("ADMIN", "NSECM")["Cancelled"] == 2; }));
        // The outcome that was not touched keeps its value, although the save went through the
        // same exchange.
        EXPECT_EQ(desk.Preference("ADMIN", "NSECM")["Traded"], 1);
        // Also the starting point for the second user below, whose single refusal must bring the
        // count to 1.
        EXPECT_EQ(desk.Refused(), 0);

        sessions->SetBrokerInfoView(nullptr);
        sessions->LogOut();
        EXPECT_TRUE(sessions->Shutdown());
    }

    // Another user's broker record is refused, whatever the terminal sends.
    {
        auto sessions = world.LogIn("TRADER1");
        VRK::Base::CTagValueMessage message;
        // Encoded and sent without the dialog, so no rule on the terminal's side can stop the
        // record and the refusal has to come from the server.
        VRK::Settings::EncodeBrokerInfo(
            message, VRK::Settings::MakeBrokerInfoRecord("Mine now", "", "", "", "", "", "", "", "", ""));
        // Success here means only that the message was sent; the refusal shows in the desk's
        // count.
        EXPECT_TRUE(sessions->Session().Send(message));
        VRK::Loopback::CBrokerDesk& desk = world.scenario->BrokerDesk();
        ASSERT_TRUE(WaitPumping([&] { return desk.Refused() == 1; }));
        EXPECT_EQ(desk.BrokerField(Tag::BrokerName), "Loopback Securities");
        sessions->LogOut();
        EXPECT_TRUE(sessions->Shutdown());
    }
}

}  // namespace
}  // namespace VRK::Testing
