#pragma once
// The main frame's part of what the plug-in host needs: the chat switch a registering
// "Chat" plug-in turns on (the chat pane shows it), the plug-ins' frame timers, the password
// check, the saved shortcut keys and the frame's accelerator table, whose plug-in rows fire
// their commands at once. The composition root lends it to the sessions' root before the frame
// exists and points it at the frame once made; until then, and after the frame has gone,
// the frame's part does nothing.

#include <QPointer>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <set>

#include "base/records/shortcut_file.h"
#include "plugins/plugin_host_services.h"
#include "plugins/plugin_keys.h"
#include "settings/shortcut_scheme_model.h"

class QWidget;

namespace VRK::KORV {

class CMainFrame;

// Thread: made and pointed at the frame on the UI thread. EnableChat may come on any
// thread: the flag is atomic, m_lock guards the frame pointer, and the pane is updated on
// the UI thread. The rest is called on the UI thread, as the host's interface says.
class CPluginFrameServices final : public VRK::Plugins::IPluginFrameServices,
                                   public VRK::Settings::IShortcutAccelerators {
public:
    // The tables outlive the services.
    explicit CPluginFrameServices(CShortcutTables& tables);
    ~CPluginFrameServices() override;

    void SetFrame(CMainFrame* frame);
    // The window the plug-in commands' keys live on (the frame; tests give a widget).
    void SetShortcutWindow(QWidget* window);
    // Runs a plug-in command whose key was pressed.
    void SetCommandHandler(std::function<void(std::uint16_t commandId)> handler) { m_onCommand = std::move(handler); }
    // The password confirmation the plug-ins ask for (set before any plug-in loads; unset:
    // nothing is verified).
    void SetPasswordCheck(std::function<bool()> check) { m_passwordCheck = std::move(check); }

    // A chat plug-in has registered (set once, for the life of the process).
    bool ChatEnabled() const { return m_chatEnabled.load(); }

    void EnableChat() override;
    void KillTimer(int timerId) override;
    bool VerifyPassword() override;

    // The accelerator table: the frame's own rows first, then what was applied.
    std::vector<VRK::Plugins::AcceleratorRow> FrameAccelerators() override;
    bool HasKeyboardManager() override { return m_shortcuts != nullptr && !m_window.isNull(); }
    // In force at once for plug-in command ids; the frame's own commands keep their keys,
    // and a key belongs to the first row holding it.
    void UpdateAcceleratorTable(const std::vector<VRK::Plugins::AcceleratorRow>& rows) override;
    bool HasSavedShortcuts() override;
    bool FindSavedShortcuts(const std::string& caption, std::vector<VRK::Plugins::ShortcutBytes>& shortcuts) override;

    // The shortcut mapper's view of the same table.
    std::vector<VRK::Plugins::AcceleratorRow> Current() override { return FrameAccelerators(); }
    void Apply(const std::vector<VRK::Plugins::AcceleratorRow>& rows) override { UpdateAcceleratorTable(rows); }

    // The frame's own keyed commands as accelerator rows.
    static std::vector<VRK::Plugins::AcceleratorRow> FrameOwnRows();

private:
    QPointer<CMainFrame> Frame() const;

    std::atomic<bool> m_chatEnabled{false};
    mutable std::mutex m_lock;
    QPointer<CMainFrame> m_frame;  // under m_lock

    CShortcutTables& m_tables;
    QPointer<QWidget> m_window;
    std::unique_ptr<VRK::Plugins::CPluginShortcuts> m_shortcuts;
    std::function<void(std::uint16_t)> m_onCommand;
    std::function<bool()> m_passwordCheck;
    std::vector<VRK::Plugins::AcceleratorRow> m_table;  // the applied table; empty: the frame's own rows
};

}  // namespace VRK::KORV
