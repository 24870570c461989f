#pragma once
// What the frame's command handlers ask of their two owners: the frame itself and the
// program around it. Apart from the commands' header so the frame can answer its part
// without the handlers' table.

#include <cstdint>
#include <string>

#include "ui/menubar/command_visibility.h"
#include "ui/menubar/menu_definition.h"

class QDialog;
class QWidget;

namespace VRK::Base {
class CTagValueMessage;
}

namespace VRK::KORV {

// The frame's own part of what the handlers reach: CMainFrame answers from its log-in flags,
// its menu bar, its panes and its documents' area. Thread: UI.
class IFrameCommandFrame {
public:
    virtual ~IFrameCommandFrame() = default;
    virtual bool LoggedIn() = 0;
    virtual std::int32_t UserType() = 0;
    virtual std::string LoginId() = 0;
    virtual bool IdleLockShown() = 0;
    // Which File commands the saved menu keeps (the menu bar's flags).
    virtual VRK::UI::CommandVisibility CommandVisibility() = 0;
    virtual void LockWorkstation() = 0;     // 32936, only while logged in
    virtual void ShowGlobalProperty() = 0;  // 35037
    // Bonus/Split: 32022 to the focused window's plug-in, before the dialog shows.
    virtual void RequestSelected(QDialog& dialog) = 0;
    // The status bar's count and badge of unread error reports.
    virtual void ClearErrorReportBadge() = 0;
    virtual void NewTabGroup(bool vertical) = 0;
    virtual void MoveToNextTabGroup(bool next) = 0;
    virtual void TabbedDocument() = 0;
    // The area shows its pages as tabs (the menu's mark).
    virtual bool TabbedDocuments() = 0;
    virtual void ShowConnectionStatus(int pane) = 0;
};

// The program's part: the access session, the focus history, the error-report store, the
// plug-in host and the update window. CProgramFrameCommands answers. Thread: UI.
class IFrameCommandProgram {
public:
    virtual ~IFrameCommandProgram() = default;
    // The access session's peer certificate as text; empty without TLS or a session.
    virtual std::string PeerCertificateText() = 0;
    virtual bool SendToAccess(VRK::Base::CTagValueMessage& message) = 0;
    virtual void PushFocusHistory(QWidget* window) = 0;
    // The error-report window opened: the store's badge goes back to 0.
    virtual void ClearErrorReportBadge() = 0;
    // The reports the server holds beyond the stored ones.
    virtual void RequestErrorReports() = 0;
    // The plug-ins' registered menu commands, for the menu bar's merge.
    virtual VRK::UI::PluginCommandTable PluginMenuCommands() = 0;
    virtual void ShowPluginManager() = 0;  // 34134
    // The local-trade window's saved rectangle (x, y, width, height); false when none.
    virtual bool LocalTradeRect(int& x, int& y, int& w, int& h) = 0;
};

}  // namespace VRK::KORV
