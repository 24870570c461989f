/*
 * Turns the dialog's inputs into outcomes and keeps a layout model that the widget can copy to the
 * screen. At start-up the server list, user id, password and layout are prepared. After that a
 * submit click is routed by the expired-day test, the submit button's text and the
 * forgotten-password flag to one of three steps. Those steps check the typed values, write the
 * login record and return a box, a focus target or an action. Control texts double as state: the
 * submit text selects the change-password request, and the change link's text tells whether the
 * new-password rows are open. Vertical positions are derived from one another, so the order of the
 * assignments matters.
 */
#include "ui/login/login_dialog_rules.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "base/app_globals.h"
#include "base/session_codes/exchange_tables.h"
#include "base/text_util.h"

namespace VRK::UI {

namespace {

constexpr const char* kTitleKorvu = "KORVU";
constexpr const char* kTitleError = "Error";
// Underscore, colon and dot are absent and so accepted, while the hyphen is listed: "srv_1:80"
// passes and "srv-1" is refused.
constexpr const char* kServerRefused = " `~!@#$%^&*()-+=|{[}];\"'<,>?/\\";

// Gaps of ArrangeControls and of the moved rows, in pixels.
constexpr int kServerLabelGap = 10, kServerGap = 7, kSubmitGap = 7, kLinkGap = 5, kDialogEndGap = 8;
constexpr int kMessageGap = 8, kMessageEndGap = 11;
// Distances from the bottom of one row up to the row above it. The label's is 3 pixels shorter, so
// it sits 3 pixels lower than its edit, the same offset as between kServerLabelGap and kServerGap.
constexpr int kLabelAbove = 47, kEditAbove = 50;

RuleMessage Box(const char* title, const char* text, bool noIcon = false) { return RuleMessage{title, text, noIcon}; }

std::string Upper(std::string text)
{
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // a plain char can hold for bytes above 0x7F.
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// strchr also matches the terminating zero of the set, so without the first test a zero byte would
// count as a member of every set.
bool IsIn(const char* set, char c) { return c != '\0' && std::strchr(set, c) != nullptr; }

// Builds an outcome that sets no action. Callers also use it with an empty box just to move the
// focus.
LoginOutcome Refuse(RuleMessage box, LoginControl focus, bool select = false)
{
    LoginOutcome outcome;
    outcome.Box = std::move(box);
    outcome.Focus = focus;
    outcome.SelectText = select;
    return outcome;
}

}  // namespace

// ---- shared rules -------------------------------------------------------------------------------

bool CheckNewPasswordCharacters(const std::string& password, RuleMessage& failure)
{
    // Each byte must fall into one of four classes, and each class must occur at least once. The u
    // < 0x80 tests keep the locale from classing other bytes as letters or digits. A foreign byte
    // ends the check at once; missing classes are reported one at a time in the order digit,
    // lower, upper, special, so "ab1" is told about the upper-case letter. An empty password fails
    // on the digit, and failure stays untouched on success.
    bool digit = false, lower = false, upper = false, special = false;
    for (const char c : password) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x80 && std::isdigit(u))
            digit = true;
        else if (u < 0x80 && std::islower(u))
            lower = true;
        else if (u < 0x80 && std::isupper(u))
            upper = true;
        else if (IsIn(kPasswordSpecialCharacters, c))
            special = true;
        else {
            failure = Box(kTitleError, "Invalide character!!! Allow Spacial character only \"!@$%^&*.\"");
            return false;
        }
    }
    if (!digit)
        failure = Box(kTitleError, "Please Enter atleast one Numeric character!!!!!!!");
    else if (!lower)
        failure = Box(kTitleError, "Please Enter atleast one Lower character!!!!!!!");
    else if (!upper)
        failure = Box(kTitleError, "Please Enter atleast one Upper character!!!!!!!");
    else if (!special)
        failure = Box(kTitleError, "Please Enter atleast one Spacial character!!! \"!@$%^&*.\"");
    else
        return true;
    return false;
}

bool CheckNewPasswordRule(const std::string& password, RuleMessage& failure)
{
    // Length is counted in bytes and tested first, so a password that is both too short and badly
    // composed gets the length message.
    if (password.size() < kNewPasswordMinChars || password.size() > kNewPasswordMaxChars) {
        failure = Box("UserMaster", "New Password length between 6 to 12 character!!!!!!!", true);
        return false;
    }
    return CheckNewPasswordCharacters(password, failure);
}

std::string FilterUserId(const std::string& typed)
{
    // Refused characters are dropped and the rest keep their order. The limit counts kept
    // characters, so dropped ones use up no room.
    std::string kept;
    for (const char c : typed)
        if (IsIn(kUserIdCharacters, c) && kept.size() < kUserIdMaxChars)
            kept.push_back(c);
    return kept;
}

// An empty name passes here; the steps that need a server test for emptiness themselves.
bool IsServerNameAllowed(const std::string& name)
{
    return std::none_of(name.begin(), name.end(), [](char c) { return IsIn(kServerRefused, c); });
}

// Any spelling of "true" gives "TRUE"; everything else, such as "1", "yes" or an empty value,
// gives "FALSE".
std::string NormalizeAutoLogin(const std::string& value) { return Upper(value) == "TRUE" ? "TRUE" : "FALSE"; }

// Splits on ';' and then on '|'. For example "A*|h1;B|h2;C;" gives (A, h1), (B, h2), (C, C) and
// Starred "A". Fields after the second are ignored.
HostAddressEntries ParseHostAddress(const std::string& setting)
{
    HostAddressEntries parsed;
    if (setting.empty())
        return parsed;
    for (const std::string& piece : VRK::Util::SplitFields(setting, ';')) {
        // A trailing ';' leaves an empty piece, which names no server.
        if (piece.empty())
            continue;
        const auto parts = VRK::Util::SplitFields(piece, '|');
        // A piece without '|' serves as both name and address. It is stored before the star is
        // looked for, so "C*" keeps its star and marks nothing.
        if (parts.size() == 1) {
            parsed.Entries.emplace_back(piece, piece);
            continue;
        }
        std::string name = parts[0];
        const auto star = name.rfind('*');
        // The name is cut at its last star, so the stored entry and Starred match exactly and
        // FillServerList can find one by the other. If several names are starred, the last one
        // wins.
        if (star != std::string::npos) {
            name.erase(star);
            parsed.Starred = name;
        }
        parsed.Entries.emplace_back(name, parts[1]);
    }
    return parsed;
}

// ---- layout ------------------------------------------------------------------------------------

LoginLayout::LoginLayout()
{
    // A plain stack of 20-pixel rows until the widget hands in its own geometry.
    int top = 70;
    // Tops run 70, 97, 124 and so on, which leaves 7 pixels between rows.
    for (ControlBox& box : Controls) {
        box.Top = top;
        box.Height = 20;
        top += 27;
    }
    (*this)[LoginControl::UserIdLabel].Text = "&User ID";
    (*this)[LoginControl::PasswordLabel].Text = "&Password";
    (*this)[LoginControl::NewPasswordLabel].Text = "&New Password";
    (*this)[LoginControl::ConfirmLabel].Text = "&Confirm Password";
    (*this)[LoginControl::ServerLabel].Text = "&Server";
    (*this)[LoginControl::Submit].Text = kSubmitText;
    (*this)[LoginControl::ChangeLink].Text = kChangePasswordText;
    (*this)[LoginControl::ForgotLink].Text = "Forgot Password";
    (*this)[LoginControl::UserIdLabel].Top = (*this)[LoginControl::UserId].Top;
    (*this)[LoginControl::PasswordLabel].Top = (*this)[LoginControl::Password].Top;
}

// ---- the dialog --------------------------------------------------------------------------------

CLoginDialogRules::CLoginDialogRules(Tables tables) : m_t(tables) {}

// Without a session the message is empty, which ArrangeControls treats as no message line.
std::string CLoginDialogRules::LoginMessage() const
{
    return m_t.Session != nullptr ? m_t.Session->LoginMessage() : std::string();
}

bool CLoginDialogRules::UserIdEnabled() const { return m_t.Access == nullptr || !m_t.Access->UserIdLocked(); }

// Without an access object the list does not count as empty.
bool CLoginDialogRules::ServerListEmpty() const { return m_t.Access != nullptr && m_t.Access->ServerNames().empty(); }

void CLoginDialogRules::ClearLoginMessage()
{
    if (m_t.Session != nullptr)
        m_t.Session->SetLoginMessage("");
}

// Needs a non-null Access. Returns the names to show and sets selected to an index into them, or
// to -1 when none is chosen.
std::vector<std::string> CLoginDialogRules::FillServerList(const std::string& hostAddressSetting, int& selected)
{
    ILoginDialogSession& servers = *m_t.Access;
    std::string starred;
    // The setting only seeds an empty list. Once servers are known it is not parsed again, so its
    // star cannot override a later choice by the user.
    if (servers.ServerNames().empty()) {
        const HostAddressEntries parsed = ParseHostAddress(hostAddressSetting);
        for (const auto& [name, address] : parsed.Entries)
            servers.SetServer(name, address);
        starred = parsed.Starred;
    }
    std::vector<std::string> names = servers.ServerNames();
    const std::string wanted = !starred.empty() ? starred : servers.SelectedServer();
    selected = -1;
    // The first name is the default only when no server is wanted. A wanted name that is not in
    // the list leaves selected at -1 and the session's selection unchanged.
    if (wanted.empty()) {
        if (!names.empty())
            selected = 0;
    } else {
        const auto it = std::find(names.begin(), names.end(), wanted);
        if (it != names.end())
            selected = static_cast<int>(it - names.begin());
    }
    if (selected >= 0)
        servers.SetSelectedServer(names[static_cast<std::size_t>(selected)]);
    return names;
}

// Needs a non-null Login. Fills the model and returns what the widget still has to do.
// Command-line values take precedence over the login record, and the user id is filtered whichever
// source it came from.
LoginStartupResult CLoginDialogRules::OnInitDialog(const LoginStartup& startup)
{
    LoginStartupResult result;
    const VRK::KORV::LoginInfo& login = *m_t.Login;
    result.UserId = !startup.CommandLineUserId.empty() ? startup.CommandLineUserId : login.GetLoginId();
    result.UserId = FilterUserId(result.UserId);
    // Without PasswordRetain even a password from the command line is not taken over.
    if (startup.PasswordRetain)
        result.Password = !startup.CommandLinePassword.empty() ? startup.CommandLinePassword : login.GetPassword();
    if (result.Password.size() > kLoginPasswordMaxChars)
        result.Password.resize(kLoginPasswordMaxChars);
    m_layout[LoginControl::UserId].Text = result.UserId;
    m_layout[LoginControl::UserId].Enabled = UserIdEnabled();
    m_layout[LoginControl::Password].Text = result.Password;

    // Must run before the forgotten-password moves, which measure from the submit row that this
    // call places.
    ArrangeControls();
    if (m_forgotMode) {
        m_layout.Caption = kForgotPasswordCaption;
        m_layout[LoginControl::ChangeLink].Visible = false;
        m_layout[LoginControl::Password].Visible = false;
        m_layout[LoginControl::PasswordLabel].Visible = false;
        // Stacks the server and then the user id upwards from the submit row. With 20-pixel rows
        // and a submit bottom of 200, the server goes to 150 and its label to 153; the server's
        // bottom is then 170, so the user id goes to 120 and its label to 123.
        const int submitBottom = m_layout[LoginControl::Submit].Bottom();
        m_layout[LoginControl::ServerLabel].Top = submitBottom - kLabelAbove;
        m_layout[LoginControl::Server].Top = submitBottom - kEditAbove;
        const int serverBottom = m_layout[LoginControl::Server].Bottom();
        m_layout[LoginControl::UserIdLabel].Top = serverBottom - kLabelAbove;
        m_layout[LoginControl::UserId].Top = serverBottom - kEditAbove;
    }

    const std::string autoLogin = NormalizeAutoLogin(startup.AutoLogin);
    // Only a value other than "TRUE" is handed back for writing, and by then it has been
    // normalised to "FALSE".
    if (autoLogin != "TRUE")
        result.AutoLoginToWrite = autoLogin;

    // Returns before the submit decision and the focus choice below; ToggleChangePassword sets the
    // focus itself.
    if (m_changeAtStart) {
        result.RunToggleChangePassword = true;
        ToggleChangePassword();
        return result;
    }
    // A re-login after a lost session waits for the user.
    const bool armed = m_t.Access != nullptr && m_t.Access->AutoLoginArmed();
    // A user id on the command line submits even when AutoLogin is off. Without one, both the
    // armed flag and "TRUE" are needed.
    result.RunSubmit = !startup.ReLogin && (!startup.CommandLineUserId.empty() || (armed && autoLogin == "TRUE"));
    if (LoginMessage().empty() && result.UserId.empty()) {
        m_layout.Focus = LoginControl::UserId;
        m_layout.SelectFocusText = false;
    } else {
        m_layout.Focus = LoginControl::Password;
        m_layout.SelectFocusText = true;
    }
    return result;
}

bool CLoginDialogRules::IsDateChanged() const
{
    // A day end of 0 means that none is known. A null Access also yields 0, so the second test is
    // not reached with a null pointer. The comparison is strict: the second of the day end itself
    // still counts as the same day.
    const std::int64_t dayEnd = m_t.Access != nullptr ? m_t.Access->SessionDayEnd() : 0;
    return dayEnd != 0 && dayEnd < m_t.Access->NowSeconds();
}

LoginOutcome CLoginDialogRules::OnBnClickedSubmit(const LoginInput& input)
{
    if (IsDateChanged())
        return Refuse(Box(kTitleKorvu, "DATE Changed!! Please Restart KORVU.."), LoginControl::Count);
    // Tested before the forgotten-password flag, because ToggleChangePassword gives the button
    // this text while that flag is still set. In the other order the finished reset would start
    // the one-time password step again.
    if (m_layout[LoginControl::Submit].Text == kChangePasswordText)
        return ChangePasswordRequest(input);
    if (m_forgotMode)
        return ForgotPasswordStep(input);
    return LoginCheck(input);
}

// Puts the address of the named server into the login record and makes it the session's selection.
// It reports nothing for an empty name, so callers test for that afterwards.
void CLoginDialogRules::SelectServer(const std::string& server)
{
    if (server.empty())
        return;
    ILoginDialogSession& servers = *m_t.Access;
    std::string address;
    // A name that is not in the list is taken as an address typed by hand: "h9" is added as the
    // entry (h9, h9) and stays in the list.
    if (!servers.FindServer(server, address)) {
        address = server;
        servers.SetServer(server, server);
    }
    m_t.Login->SetHostAddress(address);
    servers.SetSelectedServer(server);
}

// Nothing is written to the login record until the checks on the user id and the passwords have
// passed.
LoginOutcome CLoginDialogRules::LoginCheck(const LoginInput& input)
{
    if (input.UserId.empty() || input.Password.empty()) {
        m_layout.UserIdPrompt = "Enter UserID";
        m_layout.PasswordPrompt = "Enter Password";
        return Refuse(Box(kTitleKorvu, "UserID and Password Required..!!"),
                      input.UserId.empty() ? LoginControl::UserId : LoginControl::Password);
    }
    // The new password is optional here; when it is empty, Confirm is not looked at and the login
    // goes on without a change.
    if (!input.NewPassword.empty()) {
        if (input.NewPassword != input.Confirm)
            return Refuse(Box(kTitleKorvu, "New Password and Confirm Password does not match..!!"),
                          LoginControl::Confirm, true);
        RuleMessage failure;
        if (!CheckNewPasswordRule(input.NewPassword, failure))
            return Refuse(failure, LoginControl::NewPassword, true);
        // The comparison ignores case, so user id "bob" refuses "xBob12!". The user id cannot be
        // empty here, which matters because an empty string would be found in any password.
        if (Upper(input.NewPassword).find(Upper(input.UserId)) != std::string::npos)
            return Refuse(Box(kTitleError, "UserID cannot be used in password."), LoginControl::NewPassword, true);
    }
    m_t.Login->SetLoginId(input.UserId);
    m_t.Login->SetPassword(input.Password);
    // Written even when empty, so that a new password from an earlier attempt does not remain in
    // the record.
    m_t.Login->SetNewPassword(input.NewPassword);
    SelectServer(input.Server);
    if (input.Server.empty())
        return Refuse({}, LoginControl::Server);
    LoginOutcome outcome;
    outcome.Action = LoginAction::CloseOk;
    return outcome;
}

LoginOutcome CLoginDialogRules::ChangePasswordRequest(const LoginInput& input)
{
    if (!input.NewPassword.empty()) {
        if (input.NewPassword != input.Confirm)
            return Refuse(Box(kTitleKorvu, "NewPassword and ConfirmPassword does not match..!!"), LoginControl::Confirm,
                          true);
        RuleMessage failure;
        if (!CheckNewPasswordRule(input.NewPassword, failure))
            return Refuse(failure, LoginControl::NewPassword, true);
    }
    m_t.Login->SetLoginId(input.UserId);
    m_t.Login->SetNewPassword(input.NewPassword);
    // Needs a non-null Access. The current password goes out with the request and is not stored in
    // the login record.
    const bool sent = m_t.Access->SendChangePassword(input.UserId, input.Password, input.NewPassword);
    // Closing with OK would tell the user the password changed.
    if (!sent)
        return Refuse(Box(kTitleKorvu, "The change of password could not be sent: no connection to the server."),
                      LoginControl::NewPassword);
    LoginOutcome outcome;
    outcome.Action = LoginAction::CloseOk;
    return outcome;
}

// Asks for the one-time password by reusing the password row. The input was taken before the model
// changes, so the clearing below does not affect it.
LoginOutcome CLoginDialogRules::ForgotPasswordStep(const LoginInput& input)
{
    m_layout[LoginControl::Submit].Text = "Please Wait...";
    // The server row stays in place and the others stack above it, so a repeated call gives the
    // same positions. With 20-pixel rows and a server bottom of 170, the password goes to 120 and
    // the user id to 90.
    const int serverBottom = m_layout[LoginControl::Server].Bottom();
    m_layout[LoginControl::PasswordLabel].Top = serverBottom - kLabelAbove;
    m_layout[LoginControl::Password].Top = serverBottom - kEditAbove;
    const int passwordBottom = m_layout[LoginControl::Password].Bottom();
    m_layout[LoginControl::UserIdLabel].Top = passwordBottom - kLabelAbove;
    m_layout[LoginControl::UserId].Top = passwordBottom - kEditAbove;
    m_layout[LoginControl::Password].Visible = true;
    m_layout[LoginControl::PasswordLabel].Visible = true;
    m_layout[LoginControl::Password].Text.clear();
    m_layout[LoginControl::PasswordLabel].Text = "OTP";
    m_layout[LoginControl::UserId].Enabled = false;

    m_t.Login->SetLoginId(input.UserId);
    // Comes before StartSession so that the login record already holds the chosen address when the
    // session starts.
    SelectServer(input.Server);
    if (input.Server.empty())
        return Refuse({}, LoginControl::Server);
    if (m_t.Starter != nullptr)
        m_t.Starter->StartSession("");
    // Nothing is refused here; the outcome only moves the focus to the field for the one-time
    // password.
    return Refuse({}, LoginControl::Password);
}

LoginOutcome CLoginDialogRules::OnForgotPassword(const LoginInput& input)
{
    // The server is stored before the other dialog opens, and without one that dialog is not
    // opened.
    SelectServer(input.Server);
    if (input.Server.empty())
        return Refuse({}, LoginControl::Server);
    LoginOutcome outcome;
    outcome.Action = LoginAction::OpenForgotPassword;
    return outcome;
}

LoginOutcome CLoginDialogRules::OnCbnKillfocusServer(const std::string& server) const
{
    // While the dialog is closing the name is not checked, so losing the focus on the way out
    // raises no box.
    if (m_closing || IsServerNameAllowed(server))
        return {};
    return Refuse(Box("Warning", "Special character _:. only allowed in Server"), LoginControl::Server);
}

// Places everything below the password rows from top to bottom, each row measured from the one
// before. With an anchor of 200 and 20-pixel rows, the server goes to 207, submit to 234 and the
// links to 259, and the dialog is 287 high. A login message then takes the line at 287 and makes
// the height 318.
void CLoginDialogRules::ArrangeControls()
{
    LoginLayout& l = m_layout;
    // The link's text is the state: kChangePasswordText means the new-password rows are closed,
    // and any other text, including the empty one ToggleChangePassword sets, means they are open.
    const bool changing = l[LoginControl::ChangeLink].Text != kChangePasswordText;
    for (const LoginControl c :
         {LoginControl::NewPasswordLabel, LoginControl::NewPassword, LoginControl::ConfirmLabel, LoginControl::Confirm})
        l[c].Visible = changing;
    const int anchor = l[changing ? LoginControl::Confirm : LoginControl::Password].Bottom();
    l[LoginControl::ServerLabel].Top = anchor + kServerLabelGap;
    l[LoginControl::Server].Top = anchor + kServerGap;
    l[LoginControl::Submit].Top = l[LoginControl::Server].Bottom() + kSubmitGap;
    l[LoginControl::ChangeLink].Top = l[LoginControl::Submit].Bottom() + kLinkGap;
    l[LoginControl::ForgotLink].Top = l[LoginControl::ChangeLink].Top;
    // The two links share a top but may differ in height, so the lower edge of the taller one
    // counts.
    const int linksBottom = std::max(l[LoginControl::ChangeLink].Bottom(), l[LoginControl::ForgotLink].Bottom());
    l.DialogHeight = linksBottom + kDialogEndGap;
    const std::string message = LoginMessage();
    ControlBox& line = l[LoginControl::LoginMessage];
    line.Visible = !message.empty();
    line.Text = message;
    if (!message.empty()) {
        line.Top = linksBottom + kMessageGap;
        l.DialogHeight = line.Bottom() + kMessageEndGap;
    } else {
        line.Top = l.DialogHeight;  // below the visible area
    }
}

// Returns to the first forgotten-password step, with only the user id and server to fill in. The
// submit row does not move and the others are measured from it, so repeated calls do not shift the
// layout.
void CLoginDialogRules::ShowSubmitMode()
{
    LoginLayout& l = m_layout;
    l[LoginControl::Submit].Text = kSubmitText;
    l[LoginControl::Submit].Enabled = true;
    l[LoginControl::UserId].Enabled = true;
    l.Focus = LoginControl::UserId;
    for (const LoginControl c : {LoginControl::ChangeLink, LoginControl::Password, LoginControl::PasswordLabel})
        l[c].Visible = false;
    const int submitBottom = l[LoginControl::Submit].Bottom();
    l[LoginControl::ServerLabel].Top = submitBottom - kLabelAbove;
    l[LoginControl::Server].Top = submitBottom - kEditAbove;
    const int serverBottom = l[LoginControl::Server].Bottom();
    l[LoginControl::UserIdLabel].Top = serverBottom - kLabelAbove;
    l[LoginControl::UserId].Top = serverBottom - kEditAbove;
}

// Opens the new-password rows if they are closed and closes them if they are open.
void CLoginDialogRules::ToggleChangePassword()
{
    LoginLayout& l = m_layout;
    if (m_changeAtStart) {
        const std::string password = m_t.Login->GetPassword();
        // An empty stored password leaves the text already in the model.
        if (!password.empty())
            l[LoginControl::Password].Text = password;
    }
    if (m_forgotMode) {
        // This text makes the next submit click go to ChangePasswordRequest.
        l[LoginControl::Submit].Text = kChangePasswordText;
        const int newBottom = l[LoginControl::NewPassword].Bottom();
        l[LoginControl::UserIdLabel].Top = newBottom - kLabelAbove;
        l[LoginControl::UserId].Top = newBottom - kEditAbove;
        l[LoginControl::ChangeLink].Top = newBottom - kEditAbove;
        // Must be set before ArrangeControls, which uses the link's height for the dialog's
        // height. That call also places the link anew below the submit row.
        l[LoginControl::ChangeLink].Height = l[LoginControl::Submit].Height;
    }
    // Emptied in both directions, because a new password left over would make LoginCheck treat a
    // plain login as a change of password.
    l[LoginControl::NewPassword].Text.clear();
    l[LoginControl::Confirm].Text.clear();
    if (l[LoginControl::ChangeLink].Text != kChangePasswordText)
        l[LoginControl::ChangeLink].Text = kChangePasswordText;
    else
        l[LoginControl::ChangeLink].Text.clear();
    // Runs after the link's text has been switched, since it reads that text to decide which rows
    // are visible.
    ArrangeControls();
    l.Focus = LoginControl::NewPassword;
    l.SelectFocusText = false;
}

void CLoginDialogRules::OnShowLoginDialog()
{
    // After a completed reset the old password is no longer asked for, so its row is hidden and
    // the new-password rows are toggled. In other cases, or without a session, the dialog goes
    // back to the submit step.
    if (m_t.Session != nullptr && m_t.Session->PasswordResetDone.load()) {
        m_layout[LoginControl::Password].Visible = false;
        m_layout[LoginControl::PasswordLabel].Visible = false;
        ToggleChangePassword();
    } else {
        ShowSubmitMode();
    }
}

}  // namespace VRK::UI
