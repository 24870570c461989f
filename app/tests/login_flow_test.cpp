#include "app/frame/flows/login_flow.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/message_box.h"

namespace VRK::KORV {
namespace {

constexpr double kToday = 1'765'650'600;  // a day's start, Asia/Kolkata
constexpr double kYesterday = kToday - 86'400;

// Records every effect in order; answers from its fields.
class FakeLoginHost final : public ILoginFlowHost {
public:
    bool loggedIn = false;
    std::int32_t terms = 0;
    bool termsAnswer = true;
    bool circularAnswer = true;
    TerminalRead terminal{false, std::nullopt};
    double sebi = 0;
    bool dialogOpen = false;
    bool dialogExpired = false;
    bool secondStep = false;
    bool passwordExpired = false;
    bool dialogAnswer = true;
    bool serverKnown = true;
    bool hadClient = false;
    bool logOutAnswer = true;
    WorkingOrdersOutcome orders = WorkingOrdersOutcome::NotAsked;
    const CWorkingOrdersQuestion* question = nullptr;  // answers in place of `orders`
    std::vector<std::string> effects;

    bool LoggedIn() override { return loggedIn; }
    std::int32_t TermsCount() override { return terms; }
    void SetTermsCount(std::int32_t count) override
    {
        terms = count;
        effects.push_back("terms=" + std::to_string(count));
    }
    bool ShowTermsPage() override
    {
        effects.push_back("terms page");
        return termsAnswer;
    }
    bool ShowCircular() override
    {
        effects.push_back("circular");
        return circularAnswer;
    }
    TerminalRead ReadTerminal() override { return terminal; }
    double ReadSebiCircular() override { return sebi; }
    void WriteSebiCircular(double today) override
    {
        sebi = today;
        effects.push_back("sebi written");
    }
    double Today() override { return kToday; }
    void CloseProgram() override { effects.push_back("close"); }
    void ClearAutoLogin() override { effects.push_back("auto-login off"); }
    bool LoginDialogOpen(bool& expiredMode) override
    {
        expiredMode = dialogExpired;
        return dialogOpen;
    }
    void CancelOpenLoginDialog() override { effects.push_back("cancel open dialog"); }
    bool ServerSecondStep() override { return secondStep; }
    bool TakePasswordExpired() override
    {
        const bool was = passwordExpired;
        passwordExpired = false;
        return was;
    }
    bool RunLoginDialog(LoginDialogMode mode) override
    {
        const char* names[] = {"dialog normal", "dialog second step", "dialog expired"};
        effects.push_back(names[static_cast<int>(mode)]);
        return dialogAnswer;
    }
    bool SelectedServerKnown(std::string& name) override
    {
        name = "DEMO";
        return serverKnown;
    }
    void ReportMissingServer(const std::string& name) override { effects.push_back("missing " + name); }
    bool ConnectSession() override
    {
        effects.push_back(hadClient ? "reconnect" : "connect");
        return hadClient;
    }
    bool AskLogOut() override
    {
        effects.push_back("ask log-out");
        return logOutAnswer;
    }
    void SetFirstLogin(bool on) override { effects.push_back(on ? "first on" : "first off"); }
    void SendPluginLogout() override { effects.push_back("plug-ins 30023"); }
    WorkingOrdersOutcome AskWorkingOrders() override
    {
        effects.push_back("orders question");
        return question != nullptr ? question->Ask(WorkingOrdersRoad::LogOut) : orders;
    }
    void CancelAllOrders() override { effects.push_back("cancel all"); }
    void SendServerLogout() override { effects.push_back("server 102"); }
    void SetLoggedOut() override { effects.push_back("logged out"); }
    void AdjustDockingLayout() override { effects.push_back("layout"); }
    void ApplicationFocus() override { effects.push_back("focus back"); }
};

using Effects = std::vector<std::string>;

TEST(LoginFlow, TermsCountCircularAndRefusals)
{
    struct Case {
        const char* name;
        std::int32_t terms;
        bool termsAnswer;
        TerminalRead terminal;
        double sebi;
        bool circularAnswer;
        Effects expected;
        std::int32_t termsAfter;
    };
    const TerminalRead noStore{false, std::nullopt};
    const TerminalRead client{true, 3};
    const TerminalRead manager{true, 2};
    const TerminalRead unreadable{true, std::nullopt};
    const Case cases[] = {
        {"first run: terms, circular, dialog",
         0,
         true,
         noStore,
         0,
         true,
         {"terms page", "circular", "sebi written", "terms=1", "dialog normal", "connect"},
         1},
        {"third attempt still sees the terms page",
         2,
         true,
         client,
         kToday,
         true,
         {"terms page", "terms=3", "dialog normal", "connect"},
         3},
        {"after three passes: no terms page",
         3,
         true,
         client,
         kToday,
         true,
         {"terms=4", "dialog normal", "connect"},
         4},
        {"the count stops at four", 4, true, client, kToday, true, {"terms=4", "dialog normal", "connect"}, 4},
        {"terms refused closes", 0, false, client, 0, true, {"terms page", "close"}, 0},
        {"circular shown once a day",
         3,
         true,
         client,
         kYesterday,
         true,
         {"circular", "sebi written", "terms=4", "dialog normal", "connect"},
         4},
        {"circular refused still records the day and closes",
         3,
         true,
         client,
         kYesterday,
         false,
         {"circular", "sebi written", "close"},
         3},
        {"a manager's machine shows no circular",
         3,
         true,
         manager,
         0,
         true,
         {"terms=4", "dialog normal", "connect"},
         4},
        {"an unreadable Terminal skips the circular",
         3,
         true,
         unreadable,
         0,
         true,
         {"terms=4", "dialog normal", "connect"},
         4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeLoginHost host;
        host.terms = c.terms;
        host.termsAnswer = c.termsAnswer;
        host.terminal = c.terminal;
        host.sebi = c.sebi;
        host.circularAnswer = c.circularAnswer;
        CLoginFlow flow(host);
        flow.OnLogIn();
        EXPECT_EQ(host.effects, c.expected);
        EXPECT_EQ(host.terms, c.termsAfter);
    }
}

TEST(LoginFlow, RefusedLogInOpensTheDialogAgainWithoutThePagesBeforeIt)
{
    struct Case {
        const char* name;
        bool loggedIn;
        bool dialogAnswer;
        Effects expected;
    };
    const Case cases[] = {
        {"refused: dialog again, the OK connects again", false, true, {"dialog normal", "reconnect"}},
        {"refused, then cancelled: nothing connects", false, false, {"dialog normal"}},
        {"a refusal that comes after a log-in changes nothing", true, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeLoginHost host;
        host.terms = 0;  // the terms page would be due: a refusal does not show it again
        host.sebi = 0;
        host.loggedIn = c.loggedIn;
        host.dialogAnswer = c.dialogAnswer;
        host.hadClient = true;
        CLoginFlow flow(host);
        flow.OnLoginRefused();
        EXPECT_EQ(host.effects, c.expected);
        EXPECT_EQ(host.terms, 0);
    }
}

// The refused line closes after the refusal has brought the dialog back, often after the
// user submitted again: that close opens no second dialog, while a line lost later does.
TEST(LoginFlow, TheRefusedLinesCloseOpensNoSecondDialog)
{
    struct Case {
        const char* name;
        bool acceptedBeforeClose;
        bool reopened;
        Effects afterClose;
    };
    const Case cases[] = {
        {"the refused line's close", false, false, {}},
        {"a line lost after the next log-in was accepted", true, true, {"terms=4", "dialog normal", "reconnect"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeLoginHost host;
        host.terms = 4;
        host.terminal = {true, 2};
        host.hadClient = true;
        CLoginFlow flow(host);
        flow.OnLoginRefused();
        EXPECT_EQ(host.effects, (Effects{"dialog normal", "reconnect"}));
        if (c.acceptedBeforeClose)
            flow.OnLoginAccepted();
        host.effects.clear();
        EXPECT_EQ(flow.OnSessionClosed(), c.reopened);
        EXPECT_EQ(host.effects, c.afterClose);
    }
}

TEST(LoginFlow, TermsCountSpansRuns)
{
    // Each run starts with the count its settings file kept.
    std::int32_t saved = 0;
    std::vector<int> termsPages;
    for (int run = 0; run < 5; ++run) {
        FakeLoginHost host;
        host.terms = saved;
        host.terminal = {true, 2};
        CLoginFlow flow(host);
        flow.OnLogIn();
        termsPages.push_back(host.effects.front() == "terms page" ? 1 : 0);
        saved = host.terms;
    }
    EXPECT_EQ(termsPages, (std::vector<int>{1, 1, 1, 0, 0}));
    EXPECT_EQ(saved, 4);
}

TEST(LoginFlow, DialogModesOpenDialogsAndTheServer)
{
    struct Case {
        const char* name;
        bool loggedIn, dialogOpen, dialogExpired, secondStep, passwordExpired, dialogAnswer, serverKnown, hadClient;
        Effects expected;
        bool relogin;  // m_bReloginOnClose after, starting clear
    };
    const Case cases[] = {
        {"logged in: terms counted, no dialog",
         true,
         false,
         false,
         false,
         false,
         true,
         true,
         false,
         {"terms=4"},
         false},
        {"an expired-mode dialog is left open",
         false,
         true,
         true,
         false,
         false,
         true,
         true,
         false,
         {"terms=4", "auto-login off"},
         false},
        {"another open dialog is cancelled first",
         false,
         true,
         false,
         false,
         false,
         true,
         true,
         false,
         {"terms=4", "auto-login off", "cancel open dialog", "dialog normal", "connect"},
         false},
        {"second step: run, result unused",
         false,
         false,
         false,
         true,
         true,
         true,
         true,
         false,
         {"terms=4", "dialog second step"},
         false},
        {"expired password",
         false,
         false,
         false,
         false,
         true,
         true,
         true,
         false,
         {"terms=4", "dialog expired", "connect"},
         false},
        {"cancel connects nothing",
         false,
         false,
         false,
         false,
         false,
         false,
         true,
         false,
         {"terms=4", "dialog normal"},
         false},
        {"a missing server is reported",
         false,
         false,
         false,
         false,
         false,
         true,
         false,
         false,
         {"terms=4", "dialog normal", "missing DEMO"},
         false},
        {"an entry with a session reconnects and re-arms",
         false,
         false,
         false,
         false,
         false,
         true,
         true,
         true,
         {"terms=4", "dialog normal", "reconnect"},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeLoginHost host;
        host.terms = 3;
        host.terminal = {true, 2};
        host.loggedIn = c.loggedIn;
        host.dialogOpen = c.dialogOpen;
        host.dialogExpired = c.dialogExpired;
        host.secondStep = c.secondStep;
        host.passwordExpired = c.passwordExpired;
        host.dialogAnswer = c.dialogAnswer;
        host.serverKnown = c.serverKnown;
        host.hadClient = c.hadClient;
        CLoginFlow flow(host);
        flow.SetReloginOnClose(false);
        flow.OnLogIn();
        EXPECT_EQ(host.effects, c.expected);
        EXPECT_EQ(flow.ReloginOnClose(), c.relogin);
    }
}

TEST(LoginFlow, SessionClosedTwoMessageRule)
{
    FakeLoginHost host;
    host.terms = 4;
    host.terminal = {true, 2};
    host.loggedIn = true;
    CLoginFlow flow(host);
    // Log-out answered Yes: the orders question while nothing has changed, the plug-ins
    // before the server.
    flow.OnLogOut();
    EXPECT_EQ(host.effects, (Effects{"auto-login off", "ask log-out", "orders question", "auto-login off", "first off",
                                     "plug-ins 30023", "server 102", "logged out", "layout"}));
    EXPECT_FALSE(flow.ReloginOnClose());
    host.loggedIn = false;
    host.effects.clear();
    // The log-out reply's close only re-arms; the disconnect after it opens the dialog.
    EXPECT_FALSE(flow.OnSessionClosed());
    EXPECT_TRUE(host.effects.empty());
    EXPECT_TRUE(flow.OnSessionClosed());
    EXPECT_EQ(host.effects, (Effects{"terms=4", "dialog normal", "connect"}));
}

TEST(LoginFlow, UnexpectedDisconnectOpensTheDialogAtOnce)
{
    FakeLoginHost host;
    host.terms = 4;
    host.terminal = {true, 2};
    CLoginFlow flow(host);
    EXPECT_TRUE(flow.OnSessionClosed());
    EXPECT_EQ(host.effects, (Effects{"terms=4", "dialog normal", "connect"}));
}

TEST(LoginFlow, LogOutAnsweredNoOrNotLoggedIn)
{
    struct Case {
        const char* name;
        bool loggedIn, answer;
        Effects expected;
    };
    const Case cases[] = {
        {"not logged in: nothing", false, true, {"auto-login off"}},
        {"No: the session stays, focus back", true, false, {"auto-login off", "ask log-out", "focus back"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeLoginHost host;
        host.loggedIn = c.loggedIn;
        host.logOutAnswer = c.answer;
        CLoginFlow flow(host);
        flow.OnLogOut();
        EXPECT_EQ(host.effects, c.expected);
        EXPECT_TRUE(flow.ReloginOnClose());
    }
}

// The log-out's road through the question the close asks too, two orders working: Yes
// cancels before the server's request, No leaves them working, and a box left without
// either answer changes nothing at all.
TEST(LoginFlow, LogOutWithWorkingOrdersFollowsTheAnswer)
{
    struct Case {
        const char* name;
        int answer;
        Effects expected;
        bool loggedOut;
    };
    const Case cases[] = {
        {"Yes: cancel-all, then request 102",
         VRK::UI::IDYES,
         {"auto-login off", "ask log-out", "orders question", "auto-login off", "first off", "plug-ins 30023",
          "cancel all", "server 102", "logged out", "layout"},
         true},
        {"No: logged out with the orders working",
         VRK::UI::IDNO,
         {"auto-login off", "ask log-out", "orders question", "auto-login off", "first off", "plug-ins 30023",
          "server 102", "logged out", "layout"},
         true},
        {"Cancel: the session stays", VRK::UI::IDCANCEL,
         {"auto-login off", "ask log-out", "orders question", "focus back"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VRK::UI::CScriptedMessageBox box;
        box.Script(c.answer);
        // Logged in, the setting on, two orders working.
        struct DueInputs final : IWorkingOrdersInputs {
            bool LoggedIn() override { return true; }
            bool PendingConfirmation() override { return true; }
            std::size_t WorkingOrders() override { return 2; }
        } inputs;
        const CWorkingOrdersQuestion question({&box, nullptr, &inputs});
        FakeLoginHost host;
        host.loggedIn = true;
        host.question = &question;
        CLoginFlow flow(host);
        flow.OnLogOut();
        EXPECT_EQ(host.effects, c.expected);
        EXPECT_EQ(flow.LoggedOut(), c.loggedOut);
        EXPECT_EQ(flow.ReloginOnClose(), !c.loggedOut);
        ASSERT_EQ(box.Shown().size(), 1u);
        EXPECT_EQ(box.Shown()[0].text, WorkingOrdersCloseText());
    }
}

}  // namespace
}  // namespace VRK::KORV
