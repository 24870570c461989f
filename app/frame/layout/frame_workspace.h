#pragma once
// The frame's workspace as a part of its own: the save (window placement, the program's
// parts, dock layout, plug-in bar ids, the plug-ins' settings, then the file), the load of
// the saved layout (once per run; it arms the user-risk checks), the restore after the first
// log-in, and the save when a signal ends the program. Other windows reach it through
// CMainFrame::Workspace().

#include <string>

class QMainWindow;

namespace VRK::KORV {

class CAppGlobals;
class CCloseFlow;
class CFrameLayout;
struct MainFrameContext;
struct UserRiskState;

// The frame's own steps around a load and the log-in flow's flags; CMainFrame answers.
// Thread: UI.
class IFrameWorkspaceHost {
public:
    virtual ~IFrameWorkspaceHost() = default;
    // The bars after the dock state's load: bar 538, the order buttons, the place.
    virtual void RestoreBarsAfterLoad() = 0;
    // The user's part of the title after the first log-in.
    virtual void ShowTitleUser(const std::string& user) = 0;
    // The log-in flow's flags.
    virtual bool LoggedOut() = 0;
    virtual bool LoginAccepted() = 0;
    // The "Custom" menu hidden.
    virtual void HideCustomMenu() = 0;
};

// Thread: the UI thread, as the frame that owns it.
class CFrameWorkspace {
public:
    // What the frame lends: its window, what the program gave it, the process's plug-in bar
    // map, its layout, its close (the program's workspace parts and the signal-end rule)
    // and the risk limits a load arms.
    struct Parts {
        QMainWindow* frame = nullptr;
        const MainFrameContext* context = nullptr;
        CAppGlobals* globals = nullptr;
        CFrameLayout* layout = nullptr;
        const CCloseFlow* closeFlow = nullptr;
        UserRiskState* risk = nullptr;
    };

    // The host outlives the workspace.
    CFrameWorkspace(Parts parts, IFrameWorkspaceHost& host) : m_parts(parts), m_host(host) {}
    CFrameWorkspace(const CFrameWorkspace&) = delete;
    CFrameWorkspace& operator=(const CFrameWorkspace&) = delete;

    // Command 32989 and the close: the whole workspace to "WorkSpacePath", written afresh.
    // False when it could not be written (or no path is set).
    bool Save();
    // Where Save writes ("WorkSpacePath"); empty without settings.
    std::string Path() const;
    // The saved layout, once per run (a second call does nothing); the risk checks armed.
    void Load(const std::string& path);
    // After the first log-in: the title's user, the layout of the workspace path, the
    // "Custom" menu hidden unless the user logged out meanwhile.
    void RestoreAfterLogin();
    // Told to end by a signal: no question is asked, and the workspace is saved when the
    // close would save it unasked. True when it was saved.
    bool SaveAtSignalEnd();
    // No workspace layout was loaded yet.
    bool LayoutPending() const { return m_bLayoutPending; }

    // Tests set the flag through app/tests/main_frame_access.h.
    friend struct MainFrameAccess;

private:
    Parts m_parts;
    IFrameWorkspaceHost& m_host;
    bool m_bLayoutPending = true;
};

}  // namespace VRK::KORV
