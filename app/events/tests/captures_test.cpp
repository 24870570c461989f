// Pictures of the event windows for a person to look at: run under Xvfb with
// KORVU_SHOT_DIR set (skipped otherwise).
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QMainWindow>
#include <QPixmap>
#include <QScreen>

#include <cstdlib>

#include "app/events/damaged_file_notices.h"
#include "app/events/notification_popups.h"
#include "app/events/password_dialogs.h"
#include "app/events/startup_info_page.h"
#include "events_test_support.h"

using namespace VRK::KORV;
using namespace std::chrono_literals;
using VRK::KORV::Test::App;
using VRK::KORV::Test::PumpUntil;

namespace {

QString ShotDir()
{
    const char* dir = std::getenv("KORVU_SHOT_DIR");
    // Unset and empty both give an empty string, on which the tests skip.
    return dir ? QString::fromLocal8Bit(dir) : QString();
}

// Pumps events instead of sleeping, so timers fire and windows paint meanwhile. PumpUntil gives up
// after 5 seconds, so a longer wait is cut short.
void Settle(int ms)
{
    QElapsedTimer t;
    t.start();
    PumpUntil([&] { return t.elapsed() >= ms; });
}

std::unique_ptr<NotificationRecord> Note(const char* text, std::int32_t kind, std::int32_t ms)
{
    auto r = std::make_unique<NotificationRecord>();
    r->Text = text;
    r->Kind = kind;
    r->DisplayMs = ms;
    return r;
}

TEST(Captures, DamagedFileToast)
{
    const QString dir = ShotDir();
    if (dir.isEmpty())
        GTEST_SKIP() << "KORVU_SHOT_DIR not set";
    App();
    CNotificationPopups popups;
    DamagedFileNoticeServices services;
    // popups is declared before notices and so outlives it, as the captured reference needs.
    services.Show = [&popups](const std::string& text) { popups.ShowToast(text, 0); };
    services.AppFolder = "/home/dealer/KORVU";
    CDamagedFileNotices notices(std::move(services));
    notices.OnDamagedFile({"/home/dealer/KORVU/Settings.xml", "/home/dealer/KORVU/Settings.xml.20261215_091502.damaged",
                           "it cannot be read, so the settings start from their last save (~Settings.xml) or their "
                           "defaults"});
    Settle(300);
    ASSERT_TRUE(popups.LastToast());
    EXPECT_TRUE(popups.LastToast()->grab().save(dir + QStringLiteral("/toast_damaged_file.png")));
    popups.LastToast()->close();
    // Lets the event loop run, for about 5 seconds at most, until LastToast() is null, before
    // popups goes out of scope.
    PumpUntil([&] { return popups.LastToast() == nullptr; });
}

TEST(Captures, ToastLockScreenAndStartupPage)
{
    const QString dir = ShotDir();
    if (dir.isEmpty())
        GTEST_SKIP() << "KORVU_SHOT_DIR not set";
    App();
    QMainWindow frame;
    frame.setWindowTitle(QStringLiteral("KORVU"));
    frame.resize(900, 600);
    frame.show();

    CNotificationPopups popups;
    popups.SetMainWindow(&frame);
    popups.ShowNotificationPopup(Note("Spin: SPIN7\nlimit crossed", kThemeKindAlert, 20000));
    popups.ShowNotificationPopup(Note("Buy Trade: NIFTY 50 @ 22,150.00", kThemeKindBuy, 30000));
    popups.ShowNotificationPopup(Note("Sell Trade: BANKNIFTY 25 @ 47,010.50", kThemeKindSell, 30000));
    // A QPointer goes null if the toast is deleted while Settle pumps, so the check below stops
    // the test before grab().
    QPointer<VRK::UI::CVRKPPopupWindow> sellToast = popups.LastToast();
    Settle(300);
    ASSERT_TRUE(sellToast);
    EXPECT_TRUE(sellToast->grab().save(dir + QStringLiteral("/toast_theme_c.png")));
    // Window 0 is the whole screen, so this picture shows the toasts stacked; grab() above renders
    // just the one widget.
    EXPECT_TRUE(frame.screen()->grabWindow(0).save(dir + QStringLiteral("/toasts_stacked_screen.png")));
    for (auto* w : VRK::UI::CVRKPPopupWindow::StackedWindows())
        w->close();

    CPasswordVerifier verifier({}, 1000);
    verifier.Remember("pass");
    DlgLockScreen lock(verifier, &frame);
    lock.show();
    lock.PasswordEdit()->setText(QStringLiteral("x"));
    // The verifier remembers "pass", so this OK is a wrong try and the picture shows the dialog
    // after it.
    lock.OnOK();
    Settle(200);
    EXPECT_TRUE(lock.grab().save(dir + QStringLiteral("/lock_screen.png")));
    lock.PasswordEdit()->setText(QStringLiteral("pass"));
    lock.OnOK();

    CDlgStartUpInfoPage page(&frame);
    // An empty function: AddStep then passes no status text on.
    page.Grid()->SetStatusText(nullptr);
    page.show();
    page.Grid()->AddStep("Security Master Request", "");
    // Finishes the first step while starting the second. In 450 ms the 100 ms timer ticks about
    // four times: the first row reads Completed and the other three have reached about frame 3.
    page.Grid()->AddStep("Symbol Information Request", "Security Master Request");
    page.Grid()->AddStep("Order Book Request", "");
    page.Grid()->AddStep("Trade Book Request", "");
    Settle(450);
    EXPECT_TRUE(page.grab().save(dir + QStringLiteral("/startup_page.png")));
}

}  // namespace
