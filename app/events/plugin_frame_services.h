#pragma once
// The main frame's part of what the plug-in host needs: the chat switch a registering
// "Chat" plug-in turns on (the chat pane shows it), the plug-ins' frame timers and the
// password check. The composition root lends it to the sessions' root before the frame
// exists and points it at the frame once made; until then, and after the frame has gone,
// the frame's part does nothing.

#include <QPointer>

#include <atomic>
#include <mutex>

#include "plugins/plugin_host_services.h"

namespace VRK::KORV {

class CMainFrame;

// Thread: made and pointed at the frame on the UI thread. EnableChat may come on any
// thread: the flag is atomic, m_lock guards the frame pointer, and the pane is updated on
// the UI thread. The rest is called on the UI thread, as the host's interface says.
class CPluginFrameServices final : public VRK::Plugins::IPluginHostServices {
public:
    void SetFrame(CMainFrame* frame);

    // A chat plug-in has registered (set once, for the life of the process).
    bool ChatEnabled() const { return m_chatEnabled.load(); }

    void EnableChat() override;
    void KillTimer(int timerId) override;
    bool VerifyPassword() override;

private:
    QPointer<CMainFrame> Frame() const;

    std::atomic<bool> m_chatEnabled{false};
    mutable std::mutex m_lock;
    QPointer<CMainFrame> m_frame;  // under m_lock
};

}  // namespace VRK::KORV
