#include "app/events/plugin_frame_services.h"

#include <QMetaObject>
#include <QThread>

#include "app/events/password_dialogs.h"
#include "app/frame/main_frame.h"

namespace VRK::KORV {

void CPluginFrameServices::SetFrame(CMainFrame* frame)
{
    {
        std::lock_guard guard(m_lock);
        m_frame = frame;
    }
    // A chat plug-in that registered before the frame was there still shows.
    if (frame != nullptr && ChatEnabled())
        frame->UpdateChatPane();
}

void CPluginFrameServices::EnableChat()
{
    m_chatEnabled = true;
    const QPointer<CMainFrame> frame = Frame();
    if (!frame)
        return;
    if (QThread::currentThread() == frame->thread()) {
        frame->UpdateChatPane();
        return;
    }
    // The pane is the UI thread's; a frame gone by then is skipped.
    QMetaObject::invokeMethod(
        frame.data(),
        [frame] {
            if (frame)
                frame->UpdateChatPane();
        },
        Qt::QueuedConnection);
}

QPointer<CMainFrame> CPluginFrameServices::Frame() const
{
    std::lock_guard guard(m_lock);
    return m_frame;
}

void CPluginFrameServices::KillTimer(int timerId)
{
    if (const QPointer<CMainFrame> frame = Frame())
        frame->KillPluginTimer(timerId);
}

bool CPluginFrameServices::VerifyPassword() { return RunPasswordVerification(); }

}  // namespace VRK::KORV
