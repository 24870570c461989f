#pragma once
// What the composition root lends the frame's mailbox and log-in handling: the session,
// the log-in dialogs, the plug-in host and the events pieces. Each may be left empty (tests,
// or a subsystem not there yet); the frame then logs once and does without.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/message_target.h"

class QDialog;
class QWidget;

namespace VRK::KORV {

enum class LoginDialogMode : std::uint8_t;

// Thread: every function is called on the UI thread.
struct FrameLoginServices {
    // ---- the log-in
    // Runs the login dialog modally in the mode; true for OK.
    std::function<bool(LoginDialogMode mode, QWidget* frame)> runLoginDialog;
    // An open login dialog: whether one exists and its password-expired mode; cancels it.
    std::function<bool(bool& passwordExpiredMode)> loginDialogOpen;
    std::function<void()> cancelLoginDialog;
    // WM_SHOW_LOGIN_DIALOG on an open dialog (false: none was open).
    std::function<bool()> showOpenLoginDialog;
    // The session's own auto-login flag, kept with the process's.
    std::function<void(bool on)> setAutoLogin;
    std::function<bool()> serverSecondStep;
    std::function<bool()> takePasswordExpired;  // reads and clears
    // The selected server after OK; false (its name in the argument) when it is missing.
    std::function<bool(std::string& name)> selectedServerKnown;
    // Connects the first time, reconnects later; true when the server's entry had a session.
    std::function<bool()> connectSession;
    // Request 102 through the selected server's session.
    std::function<void()> sendServerLogout;
    // Modal pages; empty: the frame's own CDHTMLDialogDlg and CSebiCircular.
    std::function<bool(QWidget* frame)> showTermsPage;
    std::function<bool(QWidget* frame)> showCircular;
    // The frame's close with its questions; empty: QWidget::close.
    std::function<void()> closeProgram;
    // "Are you sure want to LogOut ?"; empty: the frame's message box.
    std::function<bool()> askLogOut;

    // ---- the plug-in host
    std::function<void()> loadPlugins;                     // once per process (the host guards)
    std::function<void()> pluginUpdateList;                // WM_PLUGIN_UPDATE_LIST: the server's offer
    std::function<void(std::uint16_t code)> pluginNotice;  // tag 10002 = code to every plug-in
    std::function<bool(int id)> pluginCommand;             // true: a plug-in's command took it
    std::function<void()> loginCompleted;                  // host event, user risk, auto import

    // ---- the events pieces
    std::function<void(const std::string& category, const std::string& text)> routeNotification;
    std::function<void()> showStartupPage;
    std::function<void()> closeStartupPage;
    std::function<void()> loginAccepted;  // the password check remembers the log-in
    std::function<VRK::Platform::LRESULT(VRK::Platform::WPARAM request, QWidget* frame)> answerSecondFactor;
    std::function<void(QWidget* frame)> showBroadcastStatus;  // command 33110
    std::function<void()> broadcastConnected;

    // ---- the manual trades (sender-owned record; 1: seen before)
    std::function<VRK::Platform::LRESULT(VRK::Platform::WPARAM kind, VRK::Platform::LPARAM record)> manualTradeChange;
    std::function<VRK::Platform::LRESULT(VRK::Platform::LPARAM record)> manualTradeAdd;
};

}  // namespace VRK::KORV
