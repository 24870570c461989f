#include "app/events/frame_events.h"

#include <QWidget>

#include "app/events/password_dialogs.h"
#include "app/events/qt_sound_player.h"
#include "app/frame/flows/frame_login_services.h"
#include "base/log/vrk_log.h"

namespace VRK::KORV {

CFrameEvents::CFrameEvents(FrameEventsOptions options)
    : m_options(std::move(options)), m_verifier(m_options.verifierClock, m_options.verifierIterations)
{
    // The categories' start values; server preferences overwrite them later.
    FillOrderCategories(m_categories);
    FillGeneralCategories(m_categories);
    std::shared_ptr<ISoundPlayer> player = m_options.player;
    if (!player)
        player = std::make_shared<CQtSoundPlayer>();
    m_sounds = std::make_unique<SoundPlayQueue>(std::move(player), m_options.soundsFolder);
    m_popups = std::make_unique<CNotificationPopups>();
    m_popups->SetQueueSound([this](const std::string& name) { m_sounds->QueueSound(name); });
    m_routing = std::make_unique<NotificationRouting>(
        m_categories, m_options.spinErrorSeconds, [this](const std::string& name) { m_sounds->QueueSound(name); },
        [this](std::unique_ptr<NotificationRecord> record) { m_popups->ShowNotificationPopup(std::move(record)); });
    m_poster = std::make_unique<CStartupProgressPoster>();
}

CFrameEvents::~CFrameEvents()
{
    CloseStartupPage();
    StopSounds();
}

void CFrameEvents::SetMainWindow(QWidget* window)
{
    m_popups->SetMainWindow(window);
    m_mainWindow = window;
}

bool CFrameEvents::VerifyPassword() { return RunPasswordVerification(m_verifier, m_mainWindow); }

bool CFrameEvents::StartSounds()
{
    if (m_sounds->IsRunning())
        return true;
    if (m_sounds->Start())
        return true;
    VRK::Util::CVRKLog::Log("the sound thread could not start; notifications play no sound", 0,
                            "VRK::KORV::CFrameEvents::StartSounds", __LINE__);
    return false;
}

void CFrameEvents::StopSounds()
{
    if (m_sounds->IsRunning() && !m_sounds->Stop())
        VRK::Util::CVRKLog::Log("the sound thread did not end in time; it ends on its own", 0,
                                "VRK::KORV::CFrameEvents::StopSounds", __LINE__);
}

void CFrameEvents::RouteNotification(const std::string& category, const std::string& text, const std::string& extra)
{
    m_routing->RouteNotification(category, text, extra);
}

void CFrameEvents::ShowStartupPage(QWidget* frame)
{
    if (!m_startupPage) {
        m_startupPage = new CDlgStartUpInfoPage(frame, m_options.startupTimerPeriod);
        m_startupPage->setAttribute(Qt::WA_DeleteOnClose, false);
        m_startupPage->setModal(false);
        m_startupPage->Grid()->SetStatusText(m_options.statusText);
    }
    m_poster->SetGrid(m_startupPage->Grid());
    m_startupPage->show();
    m_startupPage->raise();
}

void CFrameEvents::CloseStartupPage()
{
    m_poster->SetGrid(nullptr);
    if (m_startupPage) {
        m_startupPage->hide();
        delete m_startupPage.data();
    }
}

void CFrameEvents::OnLoginAccepted(const std::string& password)
{
    m_verifier.Remember(password);
    OnLoggedIn();
}

void CFrameEvents::OnLoggedIn()
{
    // "Logged out." is past once the user is logged in again.
    m_popups->CloseToasts(kCategoryLogout);
}

void CFrameEvents::OnLoggedOut() { m_verifier.Forget(); }

void CFrameEvents::LoginAccepted()
{
    if (m_loginPassword)
        OnLoginAccepted(m_loginPassword());
    else
        OnLoggedIn();
}

}  // namespace VRK::KORV
