#pragma once
// The session events' pieces as the main frame uses them, made once by the composition root:
// the category table filled at start-up, the routing over it, the sound queue, the toasts,
// the password check, the start-up page with its progress poster, the frame's order
// events and the feed of the session's events into the frame's log queue. It is the events
// part of FrameLoginServices.

#include <QPointer>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/events/log_queue_feed.h"
#include "app/events/notification_categories.h"
#include "app/events/notification_popups.h"
#include "app/events/notification_routing.h"
#include "app/events/password_verifier.h"
#include "app/events/sound_play_queue.h"
#include "app/events/startup_info_page.h"
#include "app/frame/flows/frame_login_services.h"

class QWidget;

namespace VRK::KORV {


struct FrameEventsOptions {
    std::string soundsFolder;                              // the application folder's "Sounds"
    std::shared_ptr<ISoundPlayer> player;                  // null: Qt Multimedia's
    NotificationRouting::SecondsSetting spinErrorSeconds;  // "Spin ErrorMsg Timer(Sec)"
    int verifierIterations = CPasswordVerifier::kIterations;
    CPasswordVerifier::Clock verifierClock;
    std::chrono::milliseconds startupTimerPeriod = kStartupTimerPeriod;
    // Where the start-up page's steps show in the status bar (the access session's text);
    // null: nowhere.
    CStartUpInfoPageGrid::StatusText statusText;
};

// Thread: made, used and destroyed on the UI thread. RouteNotification may also be called
// on the event dispatch thread: the category table, the sound queue and the toasts each
// hand over under their own locks or as queued calls.
class CFrameEvents final : public IFrameLoginEvents {
public:
    explicit CFrameEvents(FrameEventsOptions options);
    ~CFrameEvents() override;
    CFrameEvents(const CFrameEvents&) = delete;
    CFrameEvents& operator=(const CFrameEvents&) = delete;

    NotificationCategoryTable& Categories() { return m_categories; }
    NotificationRouting& Routing() { return *m_routing; }
    SoundPlayQueue& Sounds() { return *m_sounds; }
    CNotificationPopups& Popups() { return *m_popups; }
    CPasswordVerifier& Verifier() { return m_verifier; }
    CStartupProgressPoster& ProgressPoster() { return *m_poster; }
    // The session's order and trade events into the frame's log queue (the frame attaches).
    CLogQueueFeed& LogFeed() { return m_logFeed; }

    // The main window: the toasts' parent and the password dialogs' owner.
    void SetMainWindow(QWidget* window);
    // A plug-in's password confirmation over the log-in's verifier (any thread; the dialog
    // runs on the UI thread); true only for the log-in password and OK.
    bool VerifyPassword();

    // The frame's creation and close.
    bool StartSounds();
    void StopSounds();

    void RouteNotification(const std::string& category, const std::string& text, const std::string& extra = {});

    // WM_SHOW_STARTUP_PAGE: made once (modeless, over the frame), shown; reports reach its
    // grid from now on. The end of the downloads and the frame's close delete it.
    void ShowStartupPage(QWidget* frame);
    void CloseStartupPage() override;
    CDlgStartUpInfoPage* StartupPage() const { return m_startupPage.data(); }

    // An accepted log-in (the password is hashed, never kept) and a log-out.
    void OnLoginAccepted(const std::string& password);
    // Any accepted log-in: the log-out's notice goes.
    void OnLoggedIn();
    void OnLoggedOut();

    // The frame's log-in part: a notification routed here, and the accepted log-in, whose
    // password the source reads from the log-in record (none set: only OnLoggedIn).
    void Notify(const std::string& category, const std::string& text) override { RouteNotification(category, text); }
    void LoginAccepted() override;
    void SetLoginPassword(std::function<std::string()> password) { m_loginPassword = std::move(password); }

private:
    FrameEventsOptions m_options;
    std::function<std::string()> m_loginPassword;
    NotificationCategoryTable m_categories;
    CPasswordVerifier m_verifier;
    std::unique_ptr<SoundPlayQueue> m_sounds;
    std::unique_ptr<CNotificationPopups> m_popups;
    std::unique_ptr<NotificationRouting> m_routing;
    std::unique_ptr<CStartupProgressPoster> m_poster;
    CLogQueueFeed m_logFeed;
    QPointer<CDlgStartUpInfoPage> m_startupPage;
    // The password dialog's owner, read on the UI thread.
    QPointer<QWidget> m_mainWindow;
};

}  // namespace VRK::KORV
