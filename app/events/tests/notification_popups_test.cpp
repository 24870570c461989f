// Toasts: the themes a record gets, a toast asked from a worker thread made once on the UI
// thread, a 0 ms toast staying until clicked, toasts stacking.
#include "app/events/notification_popups.h"

#include "app/events/frame_events.h"
#include "app/events/notification_routing.h"
#include "app/frame/flows/frame_login_services.h"

#include <gtest/gtest.h>

#include <QMainWindow>
#include <QMouseEvent>
#include <QThread>

#include <thread>

#include "events_test_support.h"

using namespace VRK::KORV;
using VRK::KORV::Test::App;
using VRK::KORV::Test::Pump;
using VRK::KORV::Test::PumpUntil;
using VRK::UI::CVRKPPopupWindow;
using VRK::UI::PopupTheme;

namespace {

std::unique_ptr<NotificationRecord> Record(std::int32_t displayMs, std::int32_t kind, std::int32_t placement = 1,
                                           std::string sound = {})
{
    auto r = std::make_unique<NotificationRecord>();
    r->Text = "note";
    r->DisplayMs = displayMs;
    r->Kind = kind;
    r->Placement = placement;
    r->SoundFile = std::move(sound);
    return r;
}

TEST(PopupThemes, ARecordsThemesInTheirOrder)
{
    struct Case {
        std::int32_t displayMs, kind;
        std::vector<const PopupTheme*> themes;
    };
    const Case cases[] = {
        {3000, 0, {}},
        {0, 0, {&kPopupThemeA}},
        {10000, 1, {&kPopupThemeA}},
        {30000, 5, {&kPopupThemeA, &kPopupThemeB}},
        {3000, 5, {&kPopupThemeB}},
        {3000, 6, {&kPopupThemeC}},
        {300000, 7, {&kPopupThemeC}},
        {0, 7, {&kPopupThemeA, &kPopupThemeC}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PopupThemesFor(*Record(c.displayMs, c.kind)), c.themes) << c.displayMs << " " << c.kind;
}

TEST(Toasts, ThemeCColoursTheToast)
{
    App();
    CNotificationPopups popups;
    popups.ShowNotificationPopup(Record(3000, kThemeKindSell));
    CVRKPPopupWindow* toast = popups.LastToast();
    ASSERT_NE(toast, nullptr);
    EXPECT_EQ(toast->ThemeColor(PopupTheme::Text), QColor(0xFF, 0, 0));
    EXPECT_EQ(toast->ThemeColor(PopupTheme::CloseMark), QColor(0xE6, 0xE6, 0xE6));
    EXPECT_EQ(toast->ThemeColor(PopupTheme::BackgroundTop), QColor(0xA4, 0xD4, 0xDA));
    EXPECT_EQ(toast->ThemeColor(PopupTheme::Border), QColor(0x78, 0x78, 0x78));
    // Theme A then B: B's colours win where it sets them.
    popups.ShowNotificationPopup(Record(30000, kThemeKindBuy));
    EXPECT_EQ(popups.LastToast()->ThemeColor(PopupTheme::Text), QColor(0, 0, 0xFF));
    EXPECT_EQ(popups.LastToast()->CloseTimer().interval(), 30000);
    for (CVRKPPopupWindow* w : CVRKPPopupWindow::StackedWindows())
        w->close();
    Pump();
}

TEST(Toasts, AToastAskedOnAWorkerThreadAppearsOnceMadeOnTheUiThread)
{
    App();
    CNotificationPopups popups;
    std::vector<std::string> sounds;
    popups.SetQueueSound([&](const std::string& s) { sounds.push_back(s); });
    std::thread worker([&] { popups.ShowNotificationPopup(Record(3000, 0, 1, "ding.wav")); });
    worker.join();
    EXPECT_EQ(popups.ToastsMade(), 0);  // nothing made on the worker
    ASSERT_TRUE(PumpUntil([&] { return popups.ToastsMade() > 0; }));
    Pump();
    EXPECT_EQ(popups.ToastsMade(), 1);
    ASSERT_NE(popups.LastToast(), nullptr);
    EXPECT_EQ(popups.LastToast()->thread(), QThread::currentThread());
    EXPECT_EQ(popups.LastToast()->Text(), QStringLiteral("note"));
    EXPECT_EQ(sounds, std::vector<std::string>{"ding.wav"});
    popups.LastToast()->close();
    Pump();
}

TEST(Toasts, ARequestLeftWhenThePopupsGoIsDroppedWithItsRecord)
{
    App();
    auto popups = std::make_unique<CNotificationPopups>();
    std::thread worker([&] {
        popups->ShowNotificationPopup(Record(3000, 0));
        popups->ShowToast("late");
    });
    worker.join();
    popups.reset();
    Pump();  // nothing to run, nothing leaked (the sanitizer builds check the record)
    EXPECT_TRUE(CVRKPPopupWindow::StackedWindows().isEmpty());
}

TEST(Toasts, ZeroMillisecondsStaysUntilClicked)
{
    App();
    CNotificationPopups popups;
    popups.ShowNotificationPopup(Record(0, 0));
    QPointer<CVRKPPopupWindow> toast = popups.LastToast();
    ASSERT_TRUE(toast);
    EXPECT_FALSE(toast->CloseTimer().isActive());
    QMouseEvent click(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(toast.data(), &click);
    EXPECT_TRUE(PumpUntil([&] { return toast.isNull(); }));
}

class SilentPlayer final : public ISoundPlayer {
public:
    void Play(const std::string&) override {}
    void Abort() override {}
};

// "Logged out." stays thirty seconds: the next log-in, often sooner, takes it away, and
// leaves every other notice alone.
TEST(Toasts, ALogInClosesTheLogOutsNoticeOnly)
{
    App();
    FrameEventsOptions options;
    options.player = std::make_shared<SilentPlayer>();
    options.verifierIterations = 1;
    CFrameEvents events(std::move(options));
    events.SetLoginPassword([] { return std::string("secret"); });
    events.RouteNotification(kCategoryLogout, "Logged out.");
    QPointer<CVRKPPopupWindow> loggedOut = events.Popups().LastToast();
    events.RouteNotification("Login Msg", "Invalid password");
    QPointer<CVRKPPopupWindow> other = events.Popups().LastToast();
    ASSERT_TRUE(loggedOut);
    ASSERT_TRUE(other);
    ASSERT_NE(loggedOut, other);
    events.LoginAccepted();
    EXPECT_TRUE(PumpUntil([&] { return loggedOut.isNull() || !loggedOut->isVisible(); }));
    EXPECT_TRUE(other && other->isVisible());
    // The stack of toasts is the process's: the next case starts with it empty.
    if (other)
        other->close();
    EXPECT_TRUE(PumpUntil([&] { return loggedOut.isNull() && other.isNull(); }));
}

TEST(Toasts, ToastsStackUpwardsAndCloseTheGap)
{
    App();
    CNotificationPopups popups;
    popups.ShowToast("first");
    QPointer<CVRKPPopupWindow> first = popups.LastToast();
    popups.ShowToast("second");
    QPointer<CVRKPPopupWindow> second = popups.LastToast();
    popups.ShowToast("");  // shows nothing
    EXPECT_EQ(popups.ToastsMade(), 2);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->CloseTimer().interval(), kPlainToastMs);
    EXPECT_LT(second->geometry().bottom(), first->geometry().top());
    const int firstBottom = first->geometry().bottom();
    first->close();
    ASSERT_TRUE(PumpUntil([&] { return first.isNull(); }));
    EXPECT_EQ(second->geometry().bottom(), firstBottom);
    second->close();
    Pump();
}

TEST(Toasts, PlacementTwoCentresOverTheMainWindow)
{
    App();
    QMainWindow frame;
    frame.setGeometry(100, 100, 800, 600);
    frame.show();
    CNotificationPopups popups;
    popups.SetMainWindow(&frame);
    popups.ShowNotificationPopup(Record(3000, kThemeKindAlert, kPlacementCentred));
    CVRKPPopupWindow* toast = popups.LastToast();
    ASSERT_NE(toast, nullptr);
    EXPECT_FALSE(toast->IsStacked());
    EXPECT_LE((toast->geometry().center() - frame.frameGeometry().center()).manhattanLength(), 2);
    toast->close();
    Pump();
}

}  // namespace
