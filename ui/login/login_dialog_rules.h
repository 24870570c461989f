#pragma once
// The rules of the login dialog (DlgKORVULogin): the server list read from "HostAddress",
// the limits of its fields, the server-name check, automatic log-in, the date check, the
// login check with the new-password rule, the change of password (request 136, which the
// session builds and sends), the forgot-password step, and the dialog's layout as a plain model of which row shows where.
// The widget shows the model and forwards clicks; it decides nothing itself.

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace VRK::KORV {
class LoginInfo;
}
namespace VRK::Net {
class SessionTables;
}

namespace VRK::UI {

// ---- limits and texts ----------------------------------------------------------------------
inline constexpr std::size_t kUserIdMaxChars = 20;
inline constexpr std::size_t kLoginPasswordMaxChars = 12;
inline constexpr std::size_t kServerNameMaxChars = 124;
inline constexpr std::size_t kNewPasswordMinChars = 6;
inline constexpr std::size_t kNewPasswordMaxChars = 12;
inline constexpr const char* kUserIdCharacters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-";
inline constexpr const char* kPasswordSpecialCharacters = "!@$%^&*.";
inline constexpr const char* kChangePasswordText = "Change Password";
inline constexpr const char* kSubmitText = "Submit";
inline constexpr const char* kLoginCaption = "Login";
inline constexpr const char* kForgotPasswordCaption = "Forgot Password";
inline constexpr const char* kLockPicturePath = "Image/Lock.png";  // under the folder of config.ini

// A box the dialog shows: its title and text; NoIcon for the one box without an icon.
struct RuleMessage {
    std::string Title;
    std::string Text;
    bool NoIcon = false;
    explicit operator bool() const { return !Text.empty(); }
};

// ---- rules shared with the forgotten-password dialog ---------------------------------------
// Length first, then the characters (see CheckNewPasswordCharacters).
bool CheckNewPasswordRule(const std::string& password, RuleMessage& failure);
// Only the character part: the first character outside the allowed ones, then a digit, a
// lower-case letter, an upper-case letter and a special character, in that order.
bool CheckNewPasswordCharacters(const std::string& password, RuleMessage& failure);
// The typed user id as the edit takes it: allowed characters only, at most 20.
std::string FilterUserId(const std::string& typed);
// False when the server name holds a character the server check refuses.
bool IsServerNameAllowed(const std::string& name);
// The "AutoLogin" value upper-cased: "TRUE", or "FALSE" for anything else.
std::string NormalizeAutoLogin(const std::string& value);

// ---- the server list -----------------------------------------------------------------------
struct HostAddressEntries {
    std::vector<std::pair<std::string, std::string>> Entries;  // name, address, in setting order
    std::string Starred;                                       // the name that carried "*", without it
};
// "name|address" or a bare "address" pieces joined by ';'; a "*" in a name marks the entry
// to select and is cut off at its last occurrence.
HostAddressEntries ParseHostAddress(const std::string& setting);

// ---- the layout model ------------------------------------------------------------------------
enum class LoginControl {
    UserIdLabel,
    UserId,
    PasswordLabel,
    Password,
    NewPasswordLabel,
    NewPassword,
    ConfirmLabel,
    Confirm,
    ServerLabel,
    Server,
    Submit,
    ChangeLink,
    ForgotLink,
    LoginMessage,
    Count
};

struct ControlBox {
    int Top = 0;
    int Height = 0;
    bool Visible = true;
    bool Enabled = true;
    std::string Text;
    int Bottom() const { return Top + Height; }
};

// Pixel tops and heights; the widget fills them from its own controls first and then
// follows the model's moves (left edges and widths never change).
struct LoginLayout {
    LoginLayout();
    ControlBox& operator[](LoginControl control) { return Controls[static_cast<std::size_t>(control)]; }
    const ControlBox& operator[](LoginControl control) const { return Controls[static_cast<std::size_t>(control)]; }
    std::array<ControlBox, static_cast<std::size_t>(LoginControl::Count)> Controls;
    std::string Caption = kLoginCaption;
    int DialogHeight = 0;
    LoginControl Focus = LoginControl::UserId;
    bool SelectFocusText = false;
    std::string UserIdPrompt, PasswordPrompt;  // shown while the edit is empty
};

// ---- the dialog --------------------------------------------------------------------------------
// What the user typed.
struct LoginInput {
    std::string UserId, Password, NewPassword, Confirm, Server;
};

// The start-up values of OnInitDialog.
struct LoginStartup {
    std::string CommandLineUserId;  // a restarted copy's log-in
    std::string CommandLinePassword;
    bool PasswordRetain = false;  // "Password Retain"
    std::string AutoLogin;        // [COMMON] "AutoLogin" as read
    bool ReLogin = false;         // opened again after a lost session: no auto-submit
};

// What OnInitDialog leaves for the widget to do.
struct LoginStartupResult {
    std::string UserId, Password;  // the edits' texts
    std::string AutoLoginToWrite;  // empty: "AutoLogin" is left as it is
    bool RunToggleChangePassword = false;
    bool RunSubmit = false;
};

enum class LoginAction {
    Stay,                // a box and/or a focus change; the dialog stays open
    CloseOk,             // the login record holds what the session sends
    OpenForgotPassword,  // show the forgotten-password dialog with the user id and cancel
};

struct LoginOutcome {
    LoginAction Action = LoginAction::Stay;
    RuleMessage Box;
    LoginControl Focus = LoginControl::Count;  // Count: the focus is left where it is
    bool SelectText = false;
};

// Starts the access session for the log-in dialogs: the pending pre-login text set (empty:
// the password goes), then the existing session reconnects or a new one connects to the
// login record's host address. The shell implements it over the session of its wiring.
// Thread: the UI thread (the log-in dialogs).
class ILoginSessionStarter {
public:
    virtual ~ILoginSessionStarter() = default;
    virtual void StartSession(const std::string& preLoginText) = 0;
    // The forgotten-password dialog closed: the session's pending pre-login text goes.
    virtual void ClearPendingPreLoginText() = 0;
    // Request 395 is awaited (397) and the session sends its next request.
    virtual void SendPasswordReset() = 0;
};

// What the login dialog reads of the run's session and asks of it: the access servers, the
// log-in flags, the server's clock and the change of password. The shell implements it over
// its server table, log-in state and access session; tests plug a fake into it.
// Thread: the UI thread; what it reads of the session guards itself.
class ILoginDialogSession {
public:
    virtual ~ILoginDialogSession() = default;

    // ---- the access servers: name -> address, and the name selected for the next connect
    // The names in table order.
    virtual std::vector<std::string> ServerNames() const = 0;
    virtual bool FindServer(const std::string& name, std::string& address) const = 0;
    // Enters (or re-enters) a server without a session.
    virtual void SetServer(const std::string& name, const std::string& address) = 0;
    virtual std::string SelectedServer() const = 0;
    virtual void SetSelectedServer(const std::string& name) = 0;

    // ---- the log-in flags of the run
    virtual bool UserIdLocked() const = 0;  // a log-in was accepted in this run
    virtual bool AutoLoginArmed() const = 0;
    virtual std::int64_t SessionDayEnd() const = 0;  // seconds since 1970; 0: not known yet
    // Seconds since 1970 of the system clock with the server's offset.
    virtual std::int64_t NowSeconds() const = 0;

    // The change-password request (136) through the selected server's session: false when
    // that server has no session or the send fails.
    virtual bool SendChangePassword(const std::string& userId, const std::string& currentPassword,
                                    const std::string& newPassword) = 0;
};

// Thread: the UI thread. The tables it is given guard themselves.
class CLoginDialogRules {
public:
    struct Tables {
        ILoginDialogSession* Access = nullptr;  // servers, flags, clock, request 136
        VRK::KORV::LoginInfo* Login = nullptr;
        VRK::Net::SessionTables* Session = nullptr;  // LoginMessage, PasswordResetDone
        ILoginSessionStarter* Starter = nullptr;
    };

    explicit CLoginDialogRules(Tables tables);

    // Set by the opener before the dialog is shown.
    void SetForgotPasswordMode(bool on) { m_forgotMode = on; }
    void SetChangePasswordAtStart(bool on) { m_changeAtStart = on; }
    bool ForgotPasswordMode() const { return m_forgotMode; }

    // The server table, filled from the setting when empty: the combo's names in table
    // order and the index to select (-1: none).
    std::vector<std::string> FillServerList(const std::string& hostAddressSetting, int& selected);
    // No server known yet: the list comes from the HostAddress setting (false without a table).
    bool ServerListEmpty() const;
    // The dialog closes: its login message is not shown again.
    void ClearLoginMessage();
    // What the dialog shows when it opens: the fields' enabled states and texts (the layout
    // follows: ArrangeControls, the forgot-password layout, the focus).
    LoginStartupResult OnInitDialog(const LoginStartup& startup);
    bool UserIdEnabled() const;

    // True when the UTC day of the start-up has ended (server offset included).
    bool IsDateChanged() const;

    // Submit: the date check, then the action that the caption of Submit names.
    LoginOutcome OnBnClickedSubmit(const LoginInput& input);
    LoginOutcome LoginCheck(const LoginInput& input);
    LoginOutcome ChangePasswordRequest(const LoginInput& input);
    LoginOutcome ForgotPasswordStep(const LoginInput& input);
    // The "Forgot Password" link.
    LoginOutcome OnForgotPassword(const LoginInput& input);
    // The server check on leaving the combo (skipped while closing).
    LoginOutcome OnCbnKillfocusServer(const std::string& server) const;
    void OnCancel() { m_closing = true; }

    // ---- the layout
    LoginLayout& Layout() { return m_layout; }
    void ArrangeControls();
    void ShowSubmitMode();
    void ToggleChangePassword();
    // WM_SHOW_LOGIN_DIALOG on the open dialog: a finished reset shows the change of
    // password without the password row, else the forgot-password layout.
    void OnShowLoginDialog();

private:
    // The combo's text looked up (added as its own address when missing): the host address
    // and the selected server follow. Nothing for an empty name.
    void SelectServer(const std::string& server);
    std::string LoginMessage() const;

    Tables m_t;
    LoginLayout m_layout;
    bool m_forgotMode = false;
    bool m_changeAtStart = false;
    bool m_closing = false;
};

}  // namespace VRK::UI
