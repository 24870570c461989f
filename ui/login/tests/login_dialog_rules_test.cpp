// The login dialog's rules without a window: the server list, the field limits, the
// server check, automatic log-in, the date check, the login check with the new-password
// rule, the change-password request and the layout model.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "base/app_globals.h"
#include "base/session_codes/exchange_tables.h"
#include "login_rules_fakes.h"
#include "ui/login/login_dialog_rules.h"

namespace VRK::UI {
namespace {

using Test::FakeLoginDialogSession;
using Test::RecordingStarter;

// GoogleTest builds a fresh fixture for every test, so nothing carries over from one test to the
// next. Within a test the four members outlive each rules object, and a second call of Make() acts
// as the next opening of the dialog in the same run: the layout starts anew, while the server
// list, the chosen server and the login record are still there.
class LoginDialogRulesTest : public ::testing::Test {
protected:
    // The tables hold plain pointers to the fixture's members. A test can therefore change access,
    // session or login after Make() and the same rules object sees the change at its next call.
    CLoginDialogRules Make()
    {
        CLoginDialogRules::Tables tables;
        tables.Access = &access;
        tables.Login = &login;
        tables.Session = &session;
        tables.Starter = &starter;
        return CLoginDialogRules(tables);
    }

    // Serves as clock, server map, chosen server, armed flag and log of password requests at once,
    // so a test sets its conditions here and reads the effects here.
    FakeLoginDialogSession access;
    VRK::KORV::LoginInfo login;
    VRK::Net::SessionTables session;
    RecordingStarter starter;
};

TEST_F(LoginDialogRulesTest, HostAddressListsNamesInByteOrderAndSelectsTheStarredOneThenTheLastChosen)
{
    auto rules = Make();
    // -2 is neither a list index nor the -1 that means no selection, so a call that left the
    // output untouched would fail the check below.
    int selected = -2;
    // The setting shows the three forms of an entry: name and address parted by a bar, a name with
    // a star as the preselected one, and a bare address that serves as its own name.
    const auto names = rules.FillServerList("Main|10.0.0.1:9000;Backup*|10.0.0.2:9000;192.168.1.5:9000", selected);
    // '1' sorts before 'B' and 'B' before 'M', so the order of the setting is lost: Backup, second
    // in the text, is also at index 1 here, but Main moves from first to last.
    EXPECT_EQ(names, (std::vector<std::string>{"192.168.1.5:9000", "Backup", "Main"}));
    EXPECT_EQ(selected, 1);
    // The star marks the choice and is cut off before the name is stored, so later lookups use
    // plain "Backup".
    EXPECT_EQ(access.SelectedServer(), "Backup");
    EXPECT_EQ(access.servers,
              (std::map<std::string, std::string>{
                  {"192.168.1.5:9000", "192.168.1.5:9000"}, {"Backup", "10.0.0.2:9000"}, {"Main", "10.0.0.1:9000"}}));

    // The user picks Main; the next opening of the run shows it, the setting unread.
    access.SetSelectedServer("Main");
    auto again = Make();
    // The map in access is already filled, so "Other" does not appear; selected moves to 2, the
    // index of Main in the sorted names.
    const auto later = again.FillServerList("Other|1.1.1.1:1", selected);
    EXPECT_EQ(later, names);
    EXPECT_EQ(selected, 2);
}

TEST_F(LoginDialogRulesTest, ServerListSelectionCases)
{
    // The expected index counts in the sorted list, not in the setting: "B|b;A|a" becomes A, B, so
    // a remembered "B" gives 1 and no remembered name gives 0, which is A.
    struct Case {
        const char* setting;
        const char* selectedBefore;
        int expected;
    } cases[] = {
        {"B|b;A|a", "", 0},       // nothing named: the first
        {"B|b;A|a", "B", 1},      // the last chosen
        {"B|b;A|a", "Gone", -1},  // a name that matches nothing selects nothing
        {"", "", -1},             // no servers
        {"A|a;;", "", 0},         // empty pieces name no server
    };
    for (const auto& c : cases) {
        // A filled map keeps the setting from being read, as the test above shows, so it is
        // emptied to make each row parse its own text.
        access.servers.clear();
        access.SetSelectedServer(c.selectedBefore);
        auto rules = Make();
        int selected = -2;
        const auto names = rules.FillServerList(c.setting, selected);
        EXPECT_EQ(selected, c.expected) << c.setting << " / " << c.selectedBefore;
        for (const auto& name : names)
            EXPECT_FALSE(name.empty()) << c.setting;
    }
}

TEST_F(LoginDialogRulesTest, NewPasswordRuleInItsOrder)
{
    // Several rows break one rule alone, which ties the message to that rule. "aB3d." has every
    // kind of character but is five long, and "aB3d.fghijklm" is thirteen. "aBcd#fg" breaks two:
    // it also lacks a digit, yet gets the character message, so the allowed characters are checked
    // before the digit.
    struct Case {
        const char* password;
        const char* message;  // empty: passes
    } cases[] = {
        {"aB3d.f", ""},
        {"aB3d.fghijkl", ""},  // the longest taken
        {"aB3d.fghijklm", "New Password length between 6 to 12 character!!!!!!!"},
        {"aB3d.", "New Password length between 6 to 12 character!!!!!!!"},
        {"aBcd#fg", "Invalide character!!! Allow Spacial character only \"!@$%^&*.\""},
        {"aB3d f", "Invalide character!!! Allow Spacial character only \"!@$%^&*.\""},
        {"aBcd.f", "Please Enter atleast one Numeric character!!!!!!!"},
        {"AB3D.F", "Please Enter atleast one Lower character!!!!!!!"},
        {"ab3d.f", "Please Enter atleast one Upper character!!!!!!!"},
        {"aB3def", "Please Enter atleast one Spacial character!!! \"!@$%^&*.\""},
    };
    for (const auto& c : cases) {
        // A new message object per row, so the empty text expected of a passing password cannot be
        // left over from the row before.
        RuleMessage failure;
        const bool passed = CheckNewPasswordRule(c.password, failure);
        EXPECT_EQ(passed, std::string(c.message).empty()) << c.password;
        EXPECT_EQ(failure.Text, c.message) << c.password;
    }
    // One object is reused for two refusals on purpose: the second call has to replace the
    // "UserMaster" title of the length refusal with the "Error" title of the character refusal.
    RuleMessage failure;
    CheckNewPasswordRule("aB3d.fghijklm", failure);
    EXPECT_EQ(failure.Title, "UserMaster");
    EXPECT_TRUE(failure.NoIcon);
    CheckNewPasswordRule("aBcd#fg", failure);
    EXPECT_EQ(failure.Title, "Error");
}

TEST_F(LoginDialogRulesTest, UserIdFilterAndServerCheck)
{
    EXPECT_EQ(FilterUserId("Trader_1-x"), "Trader_1-x");
    // Characters outside the set are dropped one by one and the rest is kept; the text as a whole
    // is not refused.
    EXPECT_EQ(FilterUserId("a b.c@d"), "abcd");
    // Text over the limit is cut at kUserIdMaxChars, keeping the front part.
    EXPECT_EQ(FilterUserId(std::string(25, 'u')), std::string(kUserIdMaxChars, 'u'));

    // The first row holds the accepted kinds together: letters, digits, underscore, dot and colon.
    // A hyphen is refused here although a user id may contain one. The empty name passes because
    // leaving the field blank is no character error; the login check deals with it by moving the
    // focus to the server.
    struct Case {
        const char* server;
        bool allowed;
    } cases[] = {{"srv_1.example:9000", true},
                 {"my server", false},
                 {"a-b", false},
                 {"a/b", false},
                 {"a\\b", false},
                 {"a\"b", false},
                 {"a;b", false},
                 {"", true}};
    auto rules = Make();
    for (const auto& c : cases) {
        EXPECT_EQ(IsServerNameAllowed(c.server), c.allowed) << c.server;
        // The plain check and the handler for leaving the field are run on the same name, so the
        // two cannot drift apart.
        const LoginOutcome outcome = rules.OnCbnKillfocusServer(c.server);
        EXPECT_EQ(static_cast<bool>(outcome.Box), !c.allowed) << c.server;
        if (!c.allowed) {
            EXPECT_EQ(outcome.Box.Title, "Warning");
            EXPECT_EQ(outcome.Box.Text, "Special character _:. only allowed in Server");
            EXPECT_EQ(outcome.Focus, LoginControl::Server);
        }
    }
    // While closing the check is skipped.
    rules.OnCancel();
    // The cancelled state stays in this rules object, so "my server", which got the box in the
    // loop, now passes without one.
    EXPECT_FALSE(rules.OnCbnKillfocusServer("my server").Box);
}

TEST_F(LoginDialogRulesTest, AutoLoginValues)
{
    // The result is one of two spellings: the word true in either case tried here gives "TRUE",
    // and other text, the empty one included, gives "FALSE".
    EXPECT_EQ(NormalizeAutoLogin("true"), "TRUE");
    EXPECT_EQ(NormalizeAutoLogin("TRUE"), "TRUE");
    EXPECT_EQ(NormalizeAutoLogin(""), "FALSE");
    EXPECT_EQ(NormalizeAutoLogin("yes"), "FALSE");

    // Submitting needs both a true setting and the armed flag, except that a user id from the
    // command line submits even when the setting is empty. The last column is the text to write
    // back to the settings, where empty means leave the file alone: "true" is accepted as it
    // stands, while "maybe" and "" are replaced by "FALSE".
    struct Case {
        const char* setting;
        bool armed;
        const char* commandLineUser;
        bool reLogin;
        bool submits;
        const char* written;
    } cases[] = {
        {"true", true, "", false, true, ""},
        {"TRUE", false, "", false, false, ""},
        {"maybe", true, "", false, false, "FALSE"},
        {"", true, "TRADER9", false, true, "FALSE"},  // the restart hand-over submits
        {"TRUE", true, "", true, false, ""},          // a re-login waits for the user
    };
    for (const auto& c : cases) {
        // The armed flag lives in the shared session and not in the rules object, so it has to be
        // set anew for each row.
        access.autoLoginArmed = c.armed;
        auto rules = Make();
        LoginStartup startup;
        startup.AutoLogin = c.setting;
        startup.CommandLineUserId = c.commandLineUser;
        startup.ReLogin = c.reLogin;
        const LoginStartupResult result = rules.OnInitDialog(startup);
        EXPECT_EQ(result.RunSubmit, c.submits) << c.setting << " " << c.commandLineUser;
        EXPECT_EQ(result.AutoLoginToWrite, c.written) << c.setting;
    }
}

TEST_F(LoginDialogRulesTest, RestartHandOverAndPasswordRetain)
{
    login.SetLoginId("SAVED");
    login.SetPassword("saved-pw");
    // A command-line user replaces the saved one, but the password is shown only when retain is
    // set. The last row pins this: "cmd-pw" was handed over and the result is still empty.
    struct Case {
        const char* user;
        const char* password;
        bool retain;
        const char* expectUser;
        const char* expectPassword;
    } cases[] = {
        {"", "", false, "SAVED", ""},
        {"", "", true, "SAVED", "saved-pw"},
        {"NEWUSER", "cmd-pw", true, "NEWUSER", "cmd-pw"},
        {"NEWUSER", "cmd-pw", false, "NEWUSER", ""},
    };
    for (const auto& c : cases) {
        // A new rules object per row keeps the start-up of one row from affecting the next; the
        // saved login is shared and must come through the rows unchanged.
        auto rules = Make();
        LoginStartup startup;
        startup.CommandLineUserId = c.user;
        startup.CommandLinePassword = c.password;
        startup.PasswordRetain = c.retain;
        const auto result = rules.OnInitDialog(startup);
        EXPECT_EQ(result.UserId, c.expectUser);
        EXPECT_EQ(result.Password, c.expectPassword);
    }
    // The change of password at the start toggles and never submits.
    auto rules = Make();
    // Has to be set before OnInitDialog, which decides between submitting and toggling.
    rules.SetChangePasswordAtStart(true);
    LoginStartup startup;
    // With the log-in armed, a command-line user leads to a submit in the test above; the change
    // of password at the start takes precedence over that.
    startup.CommandLineUserId = "NEWUSER";
    const auto result = rules.OnInitDialog(startup);
    EXPECT_TRUE(result.RunToggleChangePassword);
    EXPECT_FALSE(result.RunSubmit);
    // Read from the layout and not from the result: the password box is filled with the saved
    // password, which also shows that the "cmd-pw" rows did not overwrite the login record.
    EXPECT_EQ(rules.Layout()[LoginControl::Password].Text, "saved-pw");
    EXPECT_TRUE(rules.Layout()[LoginControl::NewPassword].Visible);
}

TEST_F(LoginDialogRulesTest, DateCheckWithAFakeClock)
{
    // The session day ends at this second, and the end itself still belongs to the day:
    // 1'700'006'400 passes and one second more counts as changed.
    access.sessionDayEnd = 1'700'006'400;
    auto rules = Make();
    // The fields go in the order user id, password, new password, confirmation, server. The input
    // is a complete login, so the date is the one thing that can hold it back.
    LoginInput input{"TRADER1", "pw", "", "", "Main"};
    struct Case {
        std::int64_t now;
        bool changed;
    } cases[] = {{1'700'006'399, false}, {1'700'006'400, false}, {1'700'006'401, true}};
    for (const auto& c : cases) {
        access.now = c.now;
        EXPECT_EQ(rules.IsDateChanged(), c.changed) << c.now;
        // The date is looked at again at each submit, so a dialog left open past the end of the
        // day is refused although it opened in time.
        const LoginOutcome outcome = rules.OnBnClickedSubmit(input);
        if (c.changed) {
            EXPECT_EQ(outcome.Box.Text, "DATE Changed!! Please Restart KORVU..");
            EXPECT_EQ(outcome.Box.Title, "KORVU");
            EXPECT_EQ(outcome.Action, LoginAction::Stay);
        } else {
            EXPECT_EQ(outcome.Action, LoginAction::CloseOk);
        }
    }
}

TEST_F(LoginDialogRulesTest, LoginCheckCases)
{
    // The focus names the control the user has to correct, and LoginControl::Count means none.
    // "xTRADER1." meets the new-password rule, with nine characters of every kind, so it is
    // refused purely for containing the user id "trader", compared without regard to case. An
    // empty server shows no box; only the focus moves.
    struct Case {
        LoginInput input;
        LoginAction action;
        const char* message;
        LoginControl focus;
    } cases[] = {
        {{"", "pw", "", "", "S"}, LoginAction::Stay, "UserID and Password Required..!!", LoginControl::UserId},
        {{"U1", "", "", "", "S"}, LoginAction::Stay, "UserID and Password Required..!!", LoginControl::Password},
        {{"U1", "pw", "aB3d.f", "aB3d.g", "S"},
         LoginAction::Stay,
         "New Password and Confirm Password does not match..!!",
         LoginControl::Confirm},
        {{"U1", "pw", "aB3d#f", "aB3d#f", "S"},
         LoginAction::Stay,
         "Invalide character!!! Allow Spacial character only \"!@$%^&*.\"",
         LoginControl::NewPassword},
        {{"trader", "pw", "xTRADER1.", "xTRADER1.", "S"},
         LoginAction::Stay,
         "UserID cannot be used in password.",
         LoginControl::NewPassword},
        {{"U1", "pw", "", "", ""}, LoginAction::Stay, "", LoginControl::Server},
        {{"U1", "pw", "aB3d.f", "aB3d.f", "S"}, LoginAction::CloseOk, "", LoginControl::Count},
    };
    for (const auto& c : cases) {
        // Cleared for each row, so the "U1" read after the loop comes from the last row, the
        // accepted one.
        login.SetLoginId("");
        auto rules = Make();
        const LoginOutcome outcome = rules.LoginCheck(c.input);
        EXPECT_EQ(outcome.Action, c.action) << c.message;
        EXPECT_EQ(outcome.Box.Text, c.message);
        EXPECT_EQ(outcome.Focus, c.focus) << c.message;
    }
    // A refusal by the checks stores nothing.
    EXPECT_EQ(login.GetLoginId(), "U1");
    // Emptied again so that an id stored by the refused login below would show.
    login.SetLoginId("");
    auto rules = Make();
    rules.LoginCheck({"trader", "pw", "xTRADER1.", "xTRADER1.", "S"});
    EXPECT_EQ(login.GetLoginId(), "");
}

TEST_F(LoginDialogRulesTest, AcceptedLoginStoresTheRecordAndANewServerStaysInTheList)
{
    // Puts the server straight into the map, so this test does not depend on reading the setting.
    access.SetServer("Main", "10.0.0.1:9000");
    auto rules = Make();
    // ASSERT instead of EXPECT: the reads below mean nothing if the login was refused.
    ASSERT_EQ(rules.LoginCheck({"U1", "pw", "aB3d.f", "aB3d.f", "Main"}).Action, LoginAction::CloseOk);
    EXPECT_EQ(login.GetLoginId(), "U1");
    EXPECT_EQ(login.GetPassword(), "pw");
    EXPECT_EQ(login.GetNewPassword(), "aB3d.f");
    // The record gets the address that belongs to the name, while the selection keeps the name
    // itself.
    EXPECT_EQ(login.GetHostAddress(), "10.0.0.1:9000");
    EXPECT_EQ(access.SelectedServer(), "Main");

    // This name is not in the map, so the typed text becomes both name and address and is added,
    // ready for the next opening of the dialog.
    ASSERT_EQ(rules.LoginCheck({"U1", "pw", "", "", "typed.host:7000"}).Action, LoginAction::CloseOk);
    EXPECT_EQ(login.GetHostAddress(), "typed.host:7000");
    EXPECT_EQ(access.servers.count("typed.host:7000"), 1u);
    EXPECT_EQ(access.SelectedServer(), "typed.host:7000");
}

TEST_F(LoginDialogRulesTest, ChangePasswordIsAskedOfTheSessionOrSaysItCannot)
{
    access.SetServer("Main", "10.0.0.1:9000");
    access.SetSelectedServer("Main");
    auto rules = Make();
    // The toggle runs before the forgot-password mode is set, so it does not name the button as it
    // would in that mode; the text is therefore put in by hand, to bring the rules to the state in
    // which Submit sends the change.
    rules.ToggleChangePassword();
    rules.SetForgotPasswordMode(true);
    rules.Layout()[LoginControl::Submit].Text = kChangePasswordText;

    const LoginOutcome outcome = rules.OnBnClickedSubmit({"U1", "old-pw", "aB3d.f", "aB3d.f", "Main"});
    EXPECT_EQ(outcome.Action, LoginAction::CloseOk);
    // Comparing the whole vector checks the id, the old and the new password, and also that
    // exactly one request went out.
    EXPECT_EQ(access.sent, (std::vector<FakeLoginDialogSession::ChangeOfPassword>{{"U1", "old-pw", "aB3d.f"}}));
    EXPECT_EQ(login.GetLoginId(), "U1");
    EXPECT_EQ(login.GetNewPassword(), "aB3d.f");

    // Not sent (no session for the server, or a failed send): a box, and the dialog stays.
    access.sendResult = false;
    const LoginOutcome failed = rules.OnBnClickedSubmit({"U1", "old-pw", "aB3d.f", "aB3d.f", "Main"});
    EXPECT_EQ(failed.Action, LoginAction::Stay);
    // The wording is left open here; it matters that the user is told something.
    EXPECT_FALSE(failed.Box.Text.empty());

    // A new password the rule refuses is not asked for.
    const std::size_t before = access.sent.size();
    const LoginOutcome refused = rules.OnBnClickedSubmit({"U1", "old-pw", "short", "short", "Main"});
    EXPECT_EQ(refused.Action, LoginAction::Stay);
    EXPECT_EQ(access.sent.size(), before);
}

TEST_F(LoginDialogRulesTest, ForgotPasswordStepAndLink)
{
    access.SetServer("Main", "10.0.0.1:9000");
    auto rules = Make();
    rules.SetForgotPasswordMode(true);
    // The mode is set first because the start-up arranges the controls by it; the caption and the
    // hidden password box depend on this order.
    rules.OnInitDialog({});
    EXPECT_EQ(rules.Layout().Caption, "Forgot Password");
    EXPECT_FALSE(rules.Layout()[LoginControl::Password].Visible);
    EXPECT_FALSE(rules.Layout()[LoginControl::ChangeLink].Visible);

    // The empty password is no obstacle in this mode: the first submit needs the user id and the
    // server, and then asks for the code.
    const LoginOutcome outcome = rules.OnBnClickedSubmit({"U1", "", "", "", "Main"});
    EXPECT_EQ(outcome.Action, LoginAction::Stay);
    EXPECT_EQ(starter.started, std::vector<std::string>{""});  // the pending text emptied
    const LoginLayout& l = rules.Layout();
    EXPECT_EQ(l[LoginControl::Submit].Text, "Please Wait...");
    EXPECT_EQ(l[LoginControl::PasswordLabel].Text, "OTP");
    EXPECT_TRUE(l[LoginControl::Password].Visible);
    EXPECT_FALSE(l[LoginControl::UserId].Enabled);
    // The offsets are negative because the rows are stacked upwards from the server. If the
    // server's bottom were at 122, the code box would start at 72, above it, and the user id is
    // placed the same way over the code box.
    EXPECT_EQ(l[LoginControl::Password].Top, l[LoginControl::Server].Bottom() - 50);
    EXPECT_EQ(l[LoginControl::UserId].Top, l[LoginControl::Password].Bottom() - 50);
    EXPECT_EQ(login.GetLoginId(), "U1");
    EXPECT_EQ(login.GetHostAddress(), "10.0.0.1:9000");

    // An empty server name starts nothing.
    auto again = Make();
    again.SetForgotPasswordMode(true);
    // A second rules object shares the starter, so a count that is still 1 shows that the empty
    // server was caught before any start.
    EXPECT_EQ(again.OnBnClickedSubmit({"U1", "", "", "", ""}).Focus, LoginControl::Server);
    EXPECT_EQ(starter.started.size(), 1u);

    // The link follows the same rule: without a server the dialog stays and nothing opens.
    EXPECT_EQ(again.OnForgotPassword({"U1", "", "", "", ""}).Action, LoginAction::Stay);
    EXPECT_EQ(again.OnForgotPassword({"U1", "", "", "", "Main"}).Action, LoginAction::OpenForgotPassword);
}

TEST_F(LoginDialogRulesTest, LayoutModel)
{
    auto rules = Make();
    rules.ArrangeControls();
    // The reference is taken once and read after each step, which works because the rules change
    // their layout in place.
    LoginLayout& l = rules.Layout();
    // Normal layout: no new-password rows, the server row under the password.
    EXPECT_FALSE(l[LoginControl::NewPassword].Visible);
    EXPECT_FALSE(l[LoginControl::Confirm].Visible);
    // The label starts 3 below the top of its box, 10 against 7, and the forgot-password layout
    // keeps the same 3 with 47 against 50. A change to one offset needs the other.
    EXPECT_EQ(l[LoginControl::ServerLabel].Top, l[LoginControl::Password].Bottom() + 10);
    EXPECT_EQ(l[LoginControl::Server].Top, l[LoginControl::Password].Bottom() + 7);
    EXPECT_EQ(l[LoginControl::Submit].Top, l[LoginControl::Server].Bottom() + 7);
    EXPECT_EQ(l[LoginControl::ChangeLink].Top, l[LoginControl::Submit].Bottom() + 5);
    EXPECT_EQ(l[LoginControl::ForgotLink].Top, l[LoginControl::ChangeLink].Top);
    // The height follows the last visible row: 8 below the links, or 11 below the message line
    // once a message shows.
    EXPECT_EQ(l.DialogHeight, l[LoginControl::ChangeLink].Bottom() + 8);
    EXPECT_FALSE(l[LoginControl::LoginMessage].Visible);

    // Change-password layout: the rows appear and the server row moves under the confirm.
    rules.ToggleChangePassword();
    EXPECT_TRUE(l[LoginControl::NewPassword].Visible);
    EXPECT_TRUE(l[LoginControl::Confirm].Visible);
    // The link loses its text while the rows are open and gets it back on the second toggle.
    EXPECT_EQ(l[LoginControl::ChangeLink].Text, "");
    EXPECT_EQ(l[LoginControl::Server].Top, l[LoginControl::Confirm].Bottom() + 7);
    EXPECT_EQ(l.Focus, LoginControl::NewPassword);
    // And back.
    rules.ToggleChangePassword();
    EXPECT_EQ(l[LoginControl::ChangeLink].Text, "Change Password");
    EXPECT_FALSE(l[LoginControl::Confirm].Visible);

    // A refused login's message shows in the line under the links and the dialog grows.
    session.SetLoginMessage("Invalid password");
    rules.ArrangeControls();
    EXPECT_TRUE(l[LoginControl::LoginMessage].Visible);
    EXPECT_EQ(l[LoginControl::LoginMessage].Text, "Invalid password");
    EXPECT_EQ(l[LoginControl::LoginMessage].Top, l[LoginControl::ChangeLink].Bottom() + 8);
    EXPECT_EQ(l.DialogHeight, l[LoginControl::LoginMessage].Bottom() + 11);

    // ShowSubmitMode: the forgot-password layout.
    rules.ShowSubmitMode();
    EXPECT_EQ(l[LoginControl::Submit].Text, "Submit");
    EXPECT_FALSE(l[LoginControl::Password].Visible);
    EXPECT_FALSE(l[LoginControl::ChangeLink].Visible);
    // Here the server is placed from the submit button and the user id from the server, so the
    // button's place has to be settled first.
    EXPECT_EQ(l[LoginControl::Server].Top, l[LoginControl::Submit].Bottom() - 50);
    EXPECT_EQ(l[LoginControl::ServerLabel].Top, l[LoginControl::Submit].Bottom() - 47);
    EXPECT_EQ(l[LoginControl::UserId].Top, l[LoginControl::Server].Bottom() - 50);
    EXPECT_EQ(l.Focus, LoginControl::UserId);
}

TEST_F(LoginDialogRulesTest, ShowLoginDialogAfterAFinishedResetOffersTheChangeOfPassword)
{
    // This flag alone decides which step OnShowLoginDialog() shows: the change of password when
    // set, the plain submit layout when not.
    session.PasswordResetDone = true;
    auto rules = Make();
    rules.SetForgotPasswordMode(true);
    rules.OnShowLoginDialog();
    const LoginLayout& l = rules.Layout();
    EXPECT_FALSE(l[LoginControl::Password].Visible);
    EXPECT_EQ(l[LoginControl::Submit].Text, "Change Password");
    EXPECT_TRUE(l[LoginControl::NewPassword].Visible);
    // The user id is placed from the new-password row this time, since the password box it would
    // otherwise stand on is hidden.
    EXPECT_EQ(l[LoginControl::UserId].Top, l[LoginControl::NewPassword].Bottom() - 50);

    session.PasswordResetDone = false;
    // A new object, because the layout left by the first one already shows the change of password.
    auto other = Make();
    other.OnShowLoginDialog();
    EXPECT_EQ(other.Layout()[LoginControl::Submit].Text, "Submit");
    EXPECT_FALSE(other.Layout()[LoginControl::Password].Visible);
}

}  // namespace
}  // namespace VRK::UI
