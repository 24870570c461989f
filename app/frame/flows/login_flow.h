#pragma once
// The decisions of the frame's log-in, log-out and session-closed handling, apart from any
// window: the terms page and the circular before the login dialog, the dialog's modes, the
// connection after OK, the two-message rule of a closed session and the order of a
// log-out. The frame implements ILoginFlowHost with its dialogs, settings and sessions;
// tests implement it with a recording fake.

#include <cstdint>
#include <optional>
#include <string>

#include "app/frame/flows/working_orders_question.h"

namespace VRK::KORV {

// The terms page is shown until this many log-in attempts have passed it.
inline constexpr int kTermsPageLogins = 3;
// The count stops here.
inline constexpr int kTermsCountCeiling = 4;
// The user type whose machine shows the circular ("EnvCommon\Terminal").
inline constexpr std::int32_t kCircularUserType = 3;
// Commands of the log-in menu.
inline constexpr int kCommandLogIn = 32971;
inline constexpr int kCommandLogOut = 32972;
// The plug-ins' log-out notice (tag 10002), sent before the server's log-out request.
inline constexpr std::uint16_t kPlgLogout = 30023;

enum class LoginDialogMode : std::uint8_t {
    Normal,
    SecondStep,       // the server asked for its second step: run, result not used
    PasswordExpired,  // the expired password must be changed first
};

// What "EnvCommon\Terminal" gave.
struct TerminalRead {
    bool storeOpened = false;           // "EnvCommon\" could be opened
    std::optional<std::int32_t> value;  // empty: the read failed
};

// The circular is due for user type 3 (or when the store cannot be opened) when the day it
// was last shown (seconds at that day's start) is before today.
bool CircularDue(const TerminalRead& terminal, double lastShown, double today);
// The terms page is due while fewer than three attempts have passed it.
bool TermsPageDue(std::int32_t termsCount);
// One more attempt passed the terms step; the count stops at four.
std::int32_t NextTermsCount(std::int32_t termsCount);
// The mode the login dialog opens in.
LoginDialogMode DecideDialogMode(bool secondStep, bool passwordExpired);

// What the flow asks of the frame. Thread: the UI thread.
class ILoginFlowHost {
public:
    virtual ~ILoginFlowHost() = default;
    virtual bool LoggedIn() = 0;
    virtual std::int32_t TermsCount() = 0;
    virtual void SetTermsCount(std::int32_t count) = 0;
    // Modal; true when accepted.
    virtual bool ShowTermsPage() = 0;
    virtual bool ShowCircular() = 0;
    virtual TerminalRead ReadTerminal() = 0;
    virtual double ReadSebiCircular() = 0;  // 0 when absent
    virtual void WriteSebiCircular(double today) = 0;
    virtual double Today() = 0;  // seconds since 1970 at today's start, local time
    // The frame's close, with all its questions.
    virtual void CloseProgram() = 0;
    virtual void ClearAutoLogin() = 0;
    // An open login dialog: whether one exists and whether it is in password-expired mode.
    virtual bool LoginDialogOpen(bool& passwordExpiredMode) = 0;
    virtual void CancelOpenLoginDialog() = 0;
    virtual bool ServerSecondStep() = 0;
    // Reads and clears the server's password-expired flag.
    virtual bool TakePasswordExpired() = 0;
    // Modal; true for OK.
    virtual bool RunLoginDialog(LoginDialogMode mode) = 0;
    // The selected server's entry after OK: false when it is missing.
    virtual bool SelectedServerKnown(std::string& name) = 0;
    virtual void ReportMissingServer(const std::string& name) = 0;
    // Connects the session the first time, reconnects it later; true when it already had one.
    virtual bool ConnectSession() = 0;

    // ---- the log-out
    virtual bool AskLogOut() = 0;  // "Are you sure want to LogOut ?": true for Yes
    virtual void SetFirstLogin(bool on) = 0;
    virtual void SendPluginLogout() = 0;  // 30023 to the plug-ins
    // The working-orders question on the log-out's road, and the cancel-all of its Yes.
    virtual WorkingOrdersOutcome AskWorkingOrders() = 0;
    virtual void CancelAllOrders() = 0;
    virtual void SendServerLogout() = 0;  // request 102 through the selected session
    virtual void SetLoggedOut() = 0;
    virtual void AdjustDockingLayout() = 0;
    virtual void ApplicationFocus() = 0;  // the latest window gets the focus back
};

// Thread: the UI thread, as the frame that owns it.
class CLoginFlow {
public:
    // The re-login flag lives in relogin when given (the frame's member), else in the flow.
    explicit CLoginFlow(ILoginFlowHost& host, bool* relogin = nullptr)
        : m_host(host), m_bReloginOnClose(relogin != nullptr ? *relogin : m_own)
    {}
    CLoginFlow(const CLoginFlow&) = delete;
    CLoginFlow& operator=(const CLoginFlow&) = delete;

    // Terms page, circular, login dialog, connection.
    void OnLogIn();
    // Status icons come first in the frame; true when the log-in starts again now.
    bool OnSessionClosed();
    // The server refused the log-in: the dialog opens again at once (it shows the
    // refusal), without the pages the attempt has passed already. The refused line's own
    // close, which follows, opens nothing more.
    void OnLoginRefused();
    void OnLogOut();
    // The cancel-all the working-orders answer asked for, then request 102.
    void SendLogoutRequest(WorkingOrdersOutcome orders);

    bool ReloginOnClose() const { return m_bReloginOnClose; }
    void SetReloginOnClose(bool on) { m_bReloginOnClose = on; }
    // The server accepted the log-in: a log-out sent before it no longer counts.
    void OnLoginAccepted()
    {
        m_bLoginAccepted = true;
        m_bLoggedOut = false;
        m_bRefusedLineOpen = false;
    }
    // A log-out request was sent; cleared by the next accepted log-in.
    bool LoggedOut() const { return m_bLoggedOut; }
    // A log-in was accepted in this run of the program.
    bool LoginAccepted() const { return m_bLoginAccepted; }

    // Tests set the flags through app/tests/main_frame_access.h.
    friend struct MainFrameAccess;

private:
    // The login dialog and, after OK, the connection.
    void RunDialogAndConnect();

    ILoginFlowHost& m_host;
    // After a log-out the first closed message only re-arms this; after an unexpected
    // disconnect it is set and the log-in comes at once.
    bool m_own = true;
    bool& m_bReloginOnClose;
    bool m_bLoggedOut = false;
    bool m_bLoginAccepted = false;
    // A refused line closes after the refusal has brought the dialog back (often after the
    // user submitted again): that close is the refusal's, not a lost session.
    bool m_bRefusedLineOpen = false;
};

}  // namespace VRK::KORV
