#pragma once
// What the composition root lends the frame's mailbox and log-in handling, one interface per
// owner: the log-in dialogs, the session, the plug-in host, the events pieces and the manual
// trades. Any part may be left null (tests); the frame then logs once and does without.

#include <cstdint>
#include <string>

#include "platform/message_target.h"

class QWidget;

namespace VRK::KORV {

enum class LoginDialogMode : std::uint8_t;

// The log-in dialog and the modal pages around the log-in; the program's root owns the open
// dialog (CProgramLoginDialogs). Thread: UI.
class IFrameLoginDialogs {
public:
    virtual ~IFrameLoginDialogs() = default;
    // Runs the login dialog modally in the mode; true for OK.
    virtual bool RunLoginDialog(LoginDialogMode mode, QWidget* frame) = 0;
    // An open login dialog: whether one exists and its password-expired mode; cancels it.
    virtual bool LoginDialogOpen(bool& passwordExpiredMode) = 0;
    virtual void CancelLoginDialog() = 0;
    // WM_SHOW_LOGIN_DIALOG on an open dialog (false: none was open).
    virtual bool ShowOpenLoginDialog() = 0;
    // The broker's terms page and the circular, modal; true for OK.
    virtual bool ShowTermsPage(QWidget* frame) = 0;
    virtual bool ShowCircular(QWidget* frame) = 0;
    // "Are you sure want to LogOut ?"; true for Yes.
    virtual bool AskLogOut(QWidget* frame) = 0;
    // Command 33110.
    virtual void ShowBroadcastStatus(QWidget* frame) = 0;
    virtual VRK::Platform::LRESULT AnswerSecondFactor(VRK::Platform::WPARAM request, QWidget* frame) = 0;
};

// The session's side of the log-in (CProgramLoginSession over the sessions' root). Thread: UI.
class IFrameLoginSession {
public:
    virtual ~IFrameLoginSession() = default;
    // The session's own auto-login flag, kept with the process's.
    virtual void SetAutoLogin(bool on) = 0;
    virtual bool ServerSecondStep() = 0;
    virtual bool TakePasswordExpired() = 0;  // reads and clears
    // The selected server after OK; false (its name in the argument) when it is missing.
    virtual bool SelectedServerKnown(std::string& name) = 0;
    // Connects the first time, reconnects later; true when the server's entry had a session.
    virtual bool ConnectSession() = 0;
    // Request 102 through the selected server's session.
    virtual void SendServerLogout() = 0;
};

// The plug-in host as the frame's log-in and mailbox reach it (CProgramPluginCommands).
// Thread: UI.
class IFramePluginHost {
public:
    virtual ~IFramePluginHost() = default;
    virtual void LoadPlugins() = 0;                       // once per process (the host guards)
    virtual void PluginUpdateList() = 0;                  // WM_PLUGIN_UPDATE_LIST: the server's offer
    virtual void PluginNotice(std::uint16_t code) = 0;    // tag 10002 = code to every plug-in
    virtual bool PluginCommand(int id) = 0;               // true: a plug-in's command took it
    virtual void LoginCompleted() = 0;                    // host event, user risk, auto import
};

// The events pieces' part of the log-in (CFrameEvents). Thread: UI.
class IFrameLoginEvents {
public:
    virtual ~IFrameLoginEvents() = default;
    // A session notification, where the frame has no events pieces of its own.
    virtual void Notify(const std::string& category, const std::string& text) = 0;
    virtual void CloseStartupPage() = 0;
    // The password check remembers the log-in.
    virtual void LoginAccepted() = 0;
};

// The manual trades the import worker and the manual-trade windows send the frame: the
// sender owns the record; 1 answers "seen before" (CProgramManualTradeChanges). Thread: UI.
class IFrameManualTrades {
public:
    virtual ~IFrameManualTrades() = default;
    virtual VRK::Platform::LRESULT ManualTradeChange(VRK::Platform::WPARAM kind, VRK::Platform::LPARAM record) = 0;
    virtual VRK::Platform::LRESULT ManualTradeAdd(VRK::Platform::LPARAM record) = 0;
};

// The parts, each owned elsewhere and outliving the frame. Thread: UI.
struct FrameLoginServices {
    IFrameLoginDialogs* dialogs = nullptr;
    IFrameLoginSession* session = nullptr;
    IFramePluginHost* plugins = nullptr;
    IFrameLoginEvents* events = nullptr;
    IFrameManualTrades* manualTrades = nullptr;
};

}  // namespace VRK::KORV
