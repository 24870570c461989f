// A Branch user against the loopback access server: the log-in loads today's error-report
// profile, request 505 brings three failed import reports (506) and the end (507), and the
// main frame's counting puts them on the badge and into the Notification grid.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "app/reference_services.h"
#include "app/session_root.h"
#include "app/settings/app_settings.h"
#include "base/session_codes/exchange_tables.h"
#include "base/session_codes/window_messages.h"
#include "base/wire/rc4_key.h"
#include "net/broadcast/session_hub.h"
#include "platform/tests/recording_target.h"
#include "positions/error_report/error_report_book.h"
#include "positions/error_report/error_report_profile.h"
#include "positions/error_report/error_report_rules.h"
#include "positions/tests/position_notice_sink_fake.h"
#include "tools/access_server.h"
#include "tools/broadcast_server.h"
#include "tools/login_scenario.h"

namespace VRK::Testing {
namespace {

using namespace VRK::Net;
namespace fs = std::filesystem;

bool WaitFor(const std::function<bool()>& done)
{
    for (int i = 0; i < 2000; ++i) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
}

TEST(ErrorReportsEndToEnd, ABranchUserGetsItsReportsOnTheBadge)
{
    VRK::Base::InstallKeys("", "");
    char pattern[] = "/tmp/korvu_reports_XXXXXX";
    const fs::path root = ::mkdtemp(pattern);
    ::setenv("KORVU_HOME", root.c_str(), 1);
    std::ofstream(root / "config.ini") << "[COMMON]\nBroadcastIP=\n";
    VRK::Loopback::CBroadcastServer broadcast;
    ASSERT_TRUE(broadcast.Start(0));
    broadcast.SetMulticastGroup("127.0.0.1:0");
    VRK::Loopback::LoginMarketOptions options;
    options.BroadcastAddress = "127.0.0.1:" + std::to_string(broadcast.Port());
    options.UserType = 14;
    options.LoginId = "BRANCH1";
    options.ErrorReports = 3;
    auto scenario = std::make_shared<VRK::Loopback::CLoginScenario>(options);
    VRK::Loopback::AccessServerOptions serverOptions;
    serverOptions.speakFirst = true;
    VRK::Loopback::CAccessServer access(scenario, serverOptions);
    ASSERT_TRUE(access.Start(0));

    // The main frame: the reports posted by the session are kept in order for the UI
    // thread (this test's), every other payload freed by its rule.
    std::mutex lock;
    std::vector<ErrorReportRecord> reports;
    bool downloadEnded = false;
    VRK::Platform::CRecordingTarget frame;
    frame.SetHandler([&](const VRK::Platform::CRecordingTarget::Entry& entry) -> VRK::Platform::LRESULT {
        if (entry.message == WM_ERROR_REPORT_RECORD && !entry.sent) {
            std::unique_ptr<ErrorReportRecord> record(reinterpret_cast<ErrorReportRecord*>(entry.lParam));
            std::lock_guard guard(lock);
            if (record)
                reports.push_back(*record);
            else
                downloadEnded = true;
            return 0;
        }
        if (!entry.sent)
            FreeUntakenPayload(entry.message, entry.wParam, entry.lParam);
        return 0;
    });

    KORV::CErrorReportProfile profile;
    KORV::CErrorReportBook book(profile, root.string());
    KORV::CSessionRoot* sessionRoot = nullptr;
    KORV::AppSettings settings;
    // The received flag on the session that runs, as the program's shell clears it.
    struct SessionShell final : KORV::ISequenceShell {
        KORV::CSessionRoot*& sessions;
        explicit SessionShell(KORV::CSessionRoot*& root) : sessions(root) {}
        void ClearErrorReportReceived() override
        {
            if (sessions != nullptr)
                sessions->Net().SetErrorReportReceived(false);
        }
        bool RollVirtualTradeDay() override { return false; }
    } shell(sessionRoot);
    KORV::CProgramSequenceServices services(book, &shell, settings);
    KORV::SessionRootSeams seams;
    seams.MainFrame = &frame;
    seams.Services = &services;
    KORV::SessionRootOptions rootOptions;
    rootOptions.StoreFolder = root.string();
    rootOptions.ConfigIniPath = (root / "config.ini").string();
    {
        KORV::CSessionRoot sessions(seams, rootOptions);
        sessionRoot = &sessions;
        ASSERT_TRUE(sessions.LogIn(options.LoginId, "pass-word-1", access.Address()));
        ASSERT_TRUE(WaitFor([&] { return frame.Count(WM_LOGIN_COMPLETED) == 1; }));
        ASSERT_TRUE(WaitFor([&] {
            std::lock_guard guard(lock);
            return downloadEnded;
        }));
        EXPECT_EQ(sessions.UserType(), 14);
        sessions.LogOut();
        EXPECT_TRUE(sessions.Shutdown());
        sessionRoot = nullptr;
    }

    // The main frame's counting, on the UI thread.
    for (const ErrorReportRecord& report : reports)
        book.OnReportRecord(report);
    book.OnDownloadEnded();
    EXPECT_EQ(book.BadgeCount(), 3);
    ASSERT_EQ(book.Received().size(), 3u);
    EXPECT_TRUE(fs::exists(profile.GetFullPath()));
    EXPECT_EQ(profile.GetFullPath().rfind(root.string() + "/Data/ErrorReportProfile/ErrorReportProfile_", 0), 0u);

    KORV::Testing::CRecordingNoticeSink sink;
    KORV::CErrorReportGridRules rules(book, &sink);
    rules.FillGrid();
    ASSERT_EQ(rules.Rows().size(), 3u);
    EXPECT_TRUE(rules.SendImportNotice(0));
    EXPECT_EQ(sink.Notices().size(), 1u);

    book.OnWindowOpened();
    EXPECT_EQ(book.BadgeCount(), 0);
    EXPECT_EQ(profile.LastReportNumber(), 3);

    access.Stop();
    broadcast.Stop();
    ::unsetenv("KORVU_HOME");
    fs::remove_all(root);
}

}  // namespace
}  // namespace VRK::Testing
