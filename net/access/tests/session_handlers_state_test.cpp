// Session-state handlers: errors and texts, log-out, client and gateway states, error
// reports, the log-in replies, the login-settings parser and the address test.

#include <gtest/gtest.h>

#include "base/log/vrk_log.h"
#include "base/tags.h"
#include "net/access/access_client.h"
#include "net/tests/session_handlers_test_support.h"
#include "net/tests/session_seams_fakes.h"

namespace VRK::Net::Test {
namespace {

// The text of a notice that a handler marks with the time. The clock in the tests is fixed, so the
// whole text can be compared exactly. Not all notices are stamped: application errors and the
// replies to one-time codes and security answers are expected without it.
std::string Stamped(const std::string& text) { return text + "\n" + kTestClock; }

using StateHandlers = HandlerFixture;

// ---- 12, 13, 102, 129 ---------------------------------------------------------------------------

TEST_F(StateHandlers, ServerErrorShowsItsTextOrTheRejectReasonOfItsCode)
{
    struct Case {
        std::int16_t code;
        std::string text;
        std::string shown;
        std::string logged;
    };
    // A text from the server wins over the code, and the code's own reason is used when there is
    // none. Code -5 has no reason, so the notice appears with an empty text. In the log the line
    // break becomes a space, which keeps one error on one line.
    const Case cases[] = {
        {7, "first line\nsecond line", "first line\nsecond line",
         "KORVERROR ErrorCode: 7, Text: first line second line"},
        {3, "", "Invalid Exchange", "KORVERROR ErrorCode: 3, Text: Invalid Exchange"},
        {-5, "", "", "KORVERROR ErrorCode: -5, Text: "},
    };
    for (const Case& c : cases) {
        // The cases share one owner window, so the notice of the case before must be removed for
        // the exact comparison to hold.
        owner.notifications.clear();
        MessageBuilder m(MSG_SERVER_ERROR);
        m.Value<std::int16_t>(Tag::RejectCode, c.code);
        // Without a text the field is left out, as opposed to being sent empty.
        if (!c.text.empty())
            m.Text(Tag::RejectText, c.text);
        ASSERT_TRUE(Handlers().Dispatch(MSG_SERVER_ERROR, m.Reader()));
        EXPECT_EQ(owner.notifications, (std::vector<Notification>{{"Application Error", c.shown}})) << c.code;
        // The log is searched and not compared as a whole, because lines of earlier cases may
        // still be pending.
        EXPECT_NE(VRK::Util::CVRKLog::Instance().PendingText().find(c.logged), std::string::npos) << c.logged;
    }
}

TEST_F(StateHandlers, ServerTextIsAskedOfTheUiThreadAsABlockingBox)
{
    MessageBuilder m(MSG_SERVER_TEXT);
    m.Text(Tag::UserID, "U1").Text(Tag::MessageText, "Market closes early");
    Handlers().Dispatch(MSG_SERVER_TEXT, m.Reader());
    ASSERT_EQ(mainFrame.boxes.size(), 1u);
    EXPECT_EQ(mainFrame.boxes[0].caption, "Message");
    EXPECT_EQ(mainFrame.boxes[0].text, "Market closes early");
    // The box is requested with a sent message and not a posted one, so the handler does not go on
    // until the window has dealt with it.
    EXPECT_TRUE(mainFrame.Recorder().Entries().back().sent);
}

TEST_F(StateHandlers, LogoutReplyAnnouncesTheCloseAndSilencesTheDisconnect)
{
    MessageBuilder m(MSG_LOGOUT_REPLY);
    m.Int(Tag::ServerRecordNumber, 4).Text(Tag::MessageText, "Logged out by admin");
    Handlers().Dispatch(MSG_LOGOUT_REPLY, m.Reader());
    EXPECT_EQ(owner.notifications, (std::vector<Notification>{{"Logout Msg", Stamped("Logged out by admin")}}));
    EXPECT_EQ(mainFrame.Count(WM_SESSION_CLOSED), 1u);
    // The server is about to drop the connection. With reporting switched off, the user does not
    // get a second notice about a disconnect that was already explained.
    EXPECT_FALSE(link.ReportDisconnect());
    ASSERT_EQ(events.Entries().size(), 1u);
    EXPECT_EQ(events.Entries()[0].format, "CC");
    EXPECT_EQ(events.Entries()[0].label, "LoginId");
}

TEST_F(StateHandlers, LogoutReplyWithoutTextStillSaysWhatHappened)
{
    MessageBuilder m(MSG_LOGOUT_REPLY);
    // The message has no text field, so the handler supplies its own words. The session is closed
    // in the same way as with a text.
    m.Int(Tag::ServerRecordNumber, 4);
    Handlers().Dispatch(MSG_LOGOUT_REPLY, m.Reader());
    EXPECT_EQ(owner.notifications, (std::vector<Notification>{{"Logout Msg", Stamped("Logged out.")}}));
    EXPECT_EQ(mainFrame.Count(WM_SESSION_CLOSED), 1u);
}

TEST_F(StateHandlers, ClientStatusWithoutTextDoesNothing)
{
    MessageBuilder empty(MSG_CLIENT_STATUS);
    empty.Byte(Tag::Field5002, 1).Text(Tag::UserID, "C1");
    Handlers().Dispatch(MSG_CLIENT_STATUS, empty.Reader());
    EXPECT_TRUE(owner.notifications.empty());

    // The same message as above with a text added, which shows that the missing text alone kept
    // the first one quiet.
    MessageBuilder m(MSG_CLIENT_STATUS);
    m.Byte(Tag::Field5002, 1).Text(Tag::UserID, "C1").Text(Tag::MessageText, "C1 blocked");
    Handlers().Dispatch(MSG_CLIENT_STATUS, m.Reader());
    EXPECT_EQ(owner.notifications, (std::vector<Notification>{{"Client Status", Stamped("C1 blocked")}}));
}

// ---- 108: access gateway states -----------------------------------------------------------------

struct GatewayRecord {
    const char* exchange;
    const char* terminal;
    std::int32_t state;
    const char* text = "";
};

// Writes one gateway record as a group of its own, so several can be put into one message. The
// text field is left out when empty, because its presence decides whether a notice is shown. The
// default number matters too: a record without one is not acted on.
void AddGatewayRecord(MessageBuilder& m, const GatewayRecord& r, std::int32_t number = 1)
{
    m.Int(Tag::ServerRecordNumber, number)
        .Int(Tag::GatewayState, r.state)
        .Text(Tag::UserID, r.terminal)
        .Text(Tag::Exchange, r.exchange);
    if (*r.text)
        m.Text(Tag::MessageText, r.text);
    m.End();
}

TEST_F(StateHandlers, ExchangeStaysOpenWhileAnyOfItsTerminalsIs)
{
    struct Step {
        GatewayRecord record;
        std::int32_t expected;
    };
    // States are kept for each terminal between messages, with 4 for open and 6 for closed. After
    // the third step T1 is closed but T2 is still open, so the exchange stays at 4; it turns to 6
    // only when T2 closes as well.
    const Step steps[] = {
        {{"NSEFO", "T1", 4}, 4},
        {{"NSEFO", "T2", 4}, 4},
        {{"NSEFO", "T1", 6}, 4},
        {{"NSEFO", "T2", 6}, 6},
    };
    for (const Step& s : steps) {
        MessageBuilder m(MSG_GATEWAY_STATUS);
        AddGatewayRecord(m, s.record);
        Handlers().Dispatch(MSG_GATEWAY_STATUS, m.Reader());
        EXPECT_EQ(tables.AccessGatewayStates().at("NSEFO"), s.expected) << s.record.terminal << s.record.state;
    }
    // The window hears of each of the four messages, including those that leave the exchange's
    // state as it was.
    EXPECT_EQ(owner.Count(WM_ACCESS_GATEWAY_STATE), 4u);
    EXPECT_EQ(events.Entries()[0].text, "Gateway Status: Open, Exchange: NSEFO, CTCLID: T1");
}

TEST_F(StateHandlers, ForeignTerminalRecordIsSkippedAndTheRestStillHandled)
{
    // The settings give NSEFO the terminals T1 and T2, so T9 is foreign to it. NSECM has no
    // terminals listed and is therefore not filtered, which lets T5 through.
    ParseLoginSettings("CTCLID\xFFNSEFO:T1,NSEFO:T2", tables);
    MessageBuilder m(MSG_GATEWAY_STATUS);
    AddGatewayRecord(m, {"NSEFO", "T9", 4, "T9 up"}, 1);
    AddGatewayRecord(m, {"NSEFO", "T1", 2, "T1 logging in"}, 2);
    AddGatewayRecord(m, {"NSECM", "T5", 6, "cash closed"}, 3);
    Handlers().Dispatch(MSG_GATEWAY_STATUS, m.Reader());

    const auto states = tables.AccessGatewayStates();
    EXPECT_EQ(states.at("NSEFO"), 2);  // T9's Open never counted
    EXPECT_EQ(states.at("NSECM"), 6);
    // The category depends on the state: the terminal logging in is reported under the common
    // log-in category, the closed one under the name of its exchange. T9's text does not appear.
    EXPECT_EQ(owner.notifications, (std::vector<Notification>{{"Exchange Login", Stamped("T1 logging in")},
                                                              {"NSECM", Stamped("cash closed")}}));
    // Three records came in one message, and the window is told once for the whole message.
    EXPECT_EQ(owner.Count(WM_ACCESS_GATEWAY_STATE), 1u);
}

TEST_F(StateHandlers, GatewayRecordsDoNotInheritFieldsOfTheRecordBefore)
{
    MessageBuilder m(MSG_GATEWAY_STATUS);
    AddGatewayRecord(m, {"NSEFO", "T1", 4, "open now"}, 1);
    // No record number, no text: not acted on, and not the first record's text again.
    m.Int(Tag::GatewayState, 6).Text(Tag::Exchange, "BSECM").End();
    // This record has a number but no terminal and no text. Its state is stored all the same, and
    // it adds no notice.
    m.Int(Tag::ServerRecordNumber, 3).Int(Tag::GatewayState, 6).Text(Tag::Exchange, "MCX").End();
    Handlers().Dispatch(MSG_GATEWAY_STATUS, m.Reader());
    const auto states = tables.AccessGatewayStates();
    EXPECT_EQ(states.count("BSECM"), 0u);
    EXPECT_EQ(states.at("MCX"), 6);
    // The one notice belongs to the first record. Inherited text would have produced more.
    EXPECT_EQ(owner.notifications.size(), 1u);
}

TEST_F(StateHandlers, BranchUserSeesEveryTerminal)
{
    // The user type lifts the terminal filter: the settings list just T1, yet T9's state is taken
    // over, unlike for the user in the test of foreign terminals.
    userType = VRK::KORV::kUserTypeBranch;
    ParseLoginSettings("CTCLID\xFFNSEFO:T1", tables);
    MessageBuilder m(MSG_GATEWAY_STATUS);
    AddGatewayRecord(m, {"NSEFO", "T9", 5});
    Handlers().Dispatch(MSG_GATEWAY_STATUS, m.Reader());
    EXPECT_EQ(tables.AccessGatewayStates().at("NSEFO"), 5);
}

// The set is the session hub's own: a second hub (another program in the process) hears nothing.
TEST_F(StateHandlers, TestConnectionJoinsItsHubsUatSetAndWarns)
{
    // A complete second set of handler, hub and windows, created before the message so that
    // anything shared between hubs would reach it.
    HandlerRig other;
    MessageBuilder m(MSG_GATEWAY_STATUS);
    // Written out field by field because AddGatewayRecord sends no date and time, and this record
    // needs one of -1.
    m.Int(Tag::ServerRecordNumber, 1)
        .Text(Tag::Exchange, "NSEFO-UAT")
        .Value<std::int64_t>(Tag::DateTime, -1)
        .Int(Tag::GatewayState, 4)
        .Text(Tag::UserID, "T1")
        .End();
    Handlers().Dispatch(MSG_GATEWAY_STATUS, m.Reader());
    EXPECT_EQ(net.UatConnections(), (std::set<std::string>{"NSEFO-UAT"}));
    EXPECT_EQ(owner.Count(WM_UAT_WARNING), 1u);
    EXPECT_TRUE(other.net.UatConnections().empty());
    EXPECT_EQ(other.owner.Count(WM_UAT_WARNING), 0u);
}

// ---- 155: broadcast gateway states --------------------------------------------------------------

TEST_F(StateHandlers, BroadcastStateIsAnnouncedOnlyWhenItChanges)
{
    struct Step {
        const char* exchange;
        std::int32_t state;
        std::size_t notifications;
        const char* category;
    };
    // The number of notices is a running total, and a null category means that the step must add
    // none. State 2 differs from 4 and so counts as a change to closed.
    const Step steps[] = {
        {"BC:NSEFO", 4, 1, "Exchange Login"},
        {"BC:NSEFO", 4, 1, nullptr},     // the same state again: no second notice
        {"BC:NSEFO", 2, 2, "BC:NSEFO"},  // anything but Open counts as Close
    };
    for (const Step& s : steps) {
        MessageBuilder m(MSG_BROADCAST_GATEWAY_STATUS);
        m.Int(Tag::GatewayState, s.state).Text(Tag::UserID, "T1").Text(Tag::Exchange, s.exchange).End();
        Handlers().Dispatch(MSG_BROADCAST_GATEWAY_STATUS, m.Reader());
        ASSERT_EQ(mainFrame.notifications.size(), s.notifications);
        if (s.category) {
            EXPECT_EQ(mainFrame.notifications.back().category, s.category);
        }
    }
    // Both maps hold 6, although the server sent 2: anything that is not open is stored as closed.
    // The segment map drops the BC: prefix from its key, and the gateway map keeps it.
    EXPECT_EQ(net.BroadcastSegmentStates().Copy().at("NSEFO"), 6);
    EXPECT_EQ(net.BroadcastGatewayStates().Copy().at("BC:NSEFO"), 6);
    EXPECT_EQ(mainFrame.notifications[0].text, Stamped("Broadcast Status: Open, Exchange: BC:NSEFO, CTCLID: T1"));
    // The window message follows each of the three status messages, even the repeated one. Only
    // the notice is held back when nothing has changed.
    EXPECT_EQ(mainFrame.Count(WM_BROADCAST_GATEWAY_STATE), 3u);
}

// ---- 506: error-report rows -------------------------------------------------------------------

TEST_F(StateHandlers, ErrorReportRowsReachTheMainFrameEachOnItsOwn)
{
    MessageBuilder m(MSG_ERROR_REPORT_ROW);
    m.Int(Tag::ServerRecordNumber, 12)
        .Text(Tag::Exchange, "NSEFO")
        .Text(Tag::UserID, "U1")
        .Text(Tag::RejectText, "rejected")
        .Text(Tag::Status, "Failed");
    // The path is longer than its field and is cut to 260 characters. The two flags are sent
    // without their neighbour, so that one must stay 0.
    m.Text(Tag::DllName, std::string(300, 'p')).Byte(Tag::ServerFlag, 1).Byte(Tag::Deleted, 1);
    Handlers().Dispatch(MSG_ERROR_REPORT_ROW, m.Reader());
    ASSERT_EQ(mainFrame.errorRows.size(), 1u);
    const ErrorReportRecord& row = mainFrame.errorRows[0];
    EXPECT_EQ(row.ReportNumber, 12);
    EXPECT_STREQ(row.Status, kErrorReportFailed);
    EXPECT_STREQ(row.MessageText, "rejected");
    // Building a string from the field stops at its zero byte, so equality also shows that the cut
    // text is terminated.
    EXPECT_EQ(std::string(row.PathOrName), std::string(260, 'p'));
    EXPECT_EQ(row.ServerFlag, 1);
    EXPECT_EQ(row.Unfilled, 0);
    EXPECT_EQ(row.Deleted, 1);
}

// ---- 397: password reset ------------------------------------------------------------------------

TEST_F(StateHandlers, AcceptedPasswordResetTakesTheNewPasswordAndHidesTheDialog)
{
    CRecordingForgotPasswordDialog dialog;
    // The dialog and the log-in hold different new passwords, so the test can tell which of them
    // the handler takes.
    dialog.SetNewPassword("fresh-secret");
    ctx.ForgotPasswordDialog = &dialog;
    login.SetPassword("old");
    login.SetNewPassword("pending");

    MessageBuilder refused(MSG_OTP_NEW_PASSWORD_RESPONSE);
    // The accepted flag is 1 in both replies. Field5004 is what differs and decides whether the
    // reset has taken place.
    refused.Byte(Tag::Accepted, 1).Byte(Tag::Field5004, 0).Text(Tag::MessageText, "wrong code");
    Handlers().Dispatch(MSG_OTP_NEW_PASSWORD_RESPONSE, refused.Reader());
    EXPECT_FALSE(tables.PasswordResetDone);
    EXPECT_EQ(login.GetPassword(), "old");

    MessageBuilder accepted(MSG_OTP_NEW_PASSWORD_RESPONSE);
    accepted.Byte(Tag::Accepted, 1).Byte(Tag::Field5004, 1).Text(Tag::MessageText, "password changed");
    Handlers().Dispatch(MSG_OTP_NEW_PASSWORD_RESPONSE, accepted.Reader());
    EXPECT_TRUE(tables.PasswordResetDone);
    // The password is the one typed into the dialog and not the pending one, which is cleared so
    // that it cannot be applied by a later log-in reply.
    EXPECT_EQ(login.GetPassword(), "fresh-secret");
    EXPECT_EQ(login.GetNewPassword(), "");
    EXPECT_TRUE(dialog.Hidden());

    const auto replies = dialog.Recorder().Entries();
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_TRUE(replies[0].sent);
    // The dialog learns the outcome from lParam: 2 for the refused reset, 1 for the accepted one.
    EXPECT_EQ(replies[0].lParam, 2);
    EXPECT_EQ(replies[1].lParam, 1);
    EXPECT_EQ(owner.notifications.back(), (Notification{"OTP", "password changed"}));
}

// ---- 144, 203: log-in replies -------------------------------------------------------------------

TEST_F(StateHandlers, PreLoginReplyOutcomes)
{
    // The first members are the fields of the reply, and those from result on are what must
    // follow. The last three count messages: session closed, second factor dialog and log-in
    // dialog.
    struct Case {
        const char* name;
        std::uint8_t success;
        std::uint8_t kind;
        std::uint8_t forgot;
        std::vector<std::int32_t> questions;
        std::string text;
        bool result;
        std::pair<std::int32_t, std::int32_t> asked;
        bool expired;
        std::size_t closed;
        std::size_t secondFactor;
        std::size_t showLogin;
    };
    // A second factor kind opens its dialog, except in forgot mode, where the log-in dialog is
    // shown instead. The two refused cases have the same flags, so the text alone tells an expired
    // password from a wrong one, and only the expired one closes the session.
    const Case cases[] = {
        {"accepted, two questions", 1, 1, 0, {2, 5}, "answer please", true, {2, 5}, false, 0, 1, 0},
        {"accepted, no question", 1, 0, 0, {}, "", true, {0, 0}, false, 0, 0, 0},
        {"accepted, forgot mode", 1, 1, 1, {}, "", true, {0, 0}, false, 0, 0, 1},
        {"refused, expired", 0, 0, 0, {}, "Password expired, change it", false, {0, 0}, true, 1, 0, 0},
        {"refused", 0, 0, 0, {}, "Invalid password", false, {0, 0}, false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh rig for each case, so the message counts start at zero and a silenced disconnect
        // does not carry over.
        HandlerRig r;
        // Leftover questions from an earlier log-in. Replies without questions expect 0 and 0, so
        // the handler must reset them whether it accepts or refuses.
        r.tables.SetAskedQuestions(9, 9);
        r.login.SetPassword("old");
        r.login.SetNewPassword("newer");
        std::string messageDuringDialog;
        // The login message is cleared once the dialog is done, so it can be seen only from inside
        // the dialog. The hook takes it at that moment.
        r.mainFrame.onSecondFactor = [&] { messageDuringDialog = r.tables.LoginMessage(); };

        MessageBuilder m(MSG_PRE_LOGIN_RESPONSE);
        m.Byte(Tag::SecondFactorKind, c.kind)
            .Byte(Tag::Accepted, c.success)
            .Byte(Tag::ForgotMode, c.forgot)
            .Text(Tag::MessageText, c.text);
        // The same tag is repeated for each question, and the order in the message decides which
        // is the first and which the second.
        for (const std::int32_t q : c.questions)
            m.Int(Tag::QuestionNumber, q);
        EXPECT_EQ(r.Handlers().OnPreLoginReply(m.Reader()), c.result);
        EXPECT_EQ(r.tables.AskedQuestions(), c.asked);
        EXPECT_EQ(r.tables.PasswordExpired.load(), c.expired);
        EXPECT_EQ(r.mainFrame.Count(WM_SESSION_CLOSED), c.closed);
        EXPECT_EQ(r.mainFrame.secondFactor.size(), c.secondFactor);
        EXPECT_EQ(r.owner.Count(WM_SHOW_LOGIN_DIALOG), c.showLogin);
        if (c.success) {
            // An accepted reply means that the server has taken the pending new password, so it
            // becomes the current one. A refusal leaves the old one in place.
            EXPECT_EQ(r.login.GetPassword(), "newer");
            EXPECT_EQ(r.tables.LoginMessage(), "");
            EXPECT_EQ(messageDuringDialog, c.secondFactor ? c.text : "");
            EXPECT_TRUE(r.link.ReportDisconnect());
        } else {
            EXPECT_EQ(r.login.GetPassword(), "old");
            EXPECT_EQ(r.tables.LoginMessage(), c.text);
            EXPECT_EQ(r.owner.notifications, (std::vector<Notification>{{"Login Msg", Stamped(c.text)}}));
            // The notice already explains the failed log-in, so the disconnect that follows is not
            // reported. After an accepted reply it still would be.
            EXPECT_FALSE(r.link.ReportDisconnect());
            EXPECT_FALSE(r.link.ClientConnected());
        }
    }
}

TEST_F(StateHandlers, PreLoginReplyInTheForgotPasswordFlowOnlyAnswersTheDialog)
{
    CRecordingForgotPasswordDialog dialog;
    ctx.ForgotPasswordDialog = &dialog;
    // A stored contact puts the link into the forgot-password flow. The reply is then an answer
    // for the dialog, so the handler returns false even though it was accepted, and the log-in
    // does not go on.
    link.SetForgotPasswordContact("user@example.invalid");
    MessageBuilder m(MSG_PRE_LOGIN_RESPONSE);
    m.Byte(Tag::Accepted, 1).Text(Tag::MessageText, "code sent");
    EXPECT_FALSE(Handlers().OnPreLoginReply(m.Reader()));
    const auto sent = dialog.Recorder().Entries();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].message, WM_FORGOT_PASSWORD_REPLY);
    EXPECT_EQ(sent[0].lParam, 1);
}

TEST_F(StateHandlers, RefusedSecurityAnswerIsShownAndTheDisconnectSilenced)
{
    MessageBuilder ok(MSG_SECURITY_QUEANS_RESPONSE);
    ok.Byte(Tag::Accepted, 1);
    EXPECT_TRUE(Handlers().OnSecurityAnswerReply(ok.Reader()));
    // Checked between the two replies because they share one link: an accepted answer must leave
    // reporting on, so that the refusal below is seen to switch it off.
    EXPECT_TRUE(link.ReportDisconnect());

    MessageBuilder refused(MSG_SECURITY_QUEANS_RESPONSE);
    refused.Byte(Tag::Accepted, 0).Text(Tag::MessageText, "wrong answer");
    EXPECT_FALSE(Handlers().OnSecurityAnswerReply(refused.Reader()));
    EXPECT_EQ(owner.notifications, (std::vector<Notification>{{"SecurityQueAns", "wrong answer"}}));
    EXPECT_FALSE(link.ReportDisconnect());
}

TEST_F(StateHandlers, IgnoredCodesAreReadToTheirEnd)
{
    // True means that the code is known, even though nothing is done with the message. No window
    // hears of it.
    for (const std::uint16_t code : {MSG_IGNORED_116, MSG_IGNORED_138, MSG_IGNORED_185}) {
        MessageBuilder m(code);
        m.Int(Tag::ServerRecordNumber, 1).Text(Tag::UserID, "U1").End();
        EXPECT_TRUE(Handlers().Dispatch(code, m.Reader()));
    }
    EXPECT_TRUE(owner.Recorder().Entries().empty());
    EXPECT_TRUE(mainFrame.Recorder().Entries().empty());
    // A code without a handler gives false, which lets the caller tell an unknown message from an
    // ignored one.
    MessageBuilder other(9999);
    EXPECT_FALSE(Handlers().Dispatch(9999, other.Reader()));
}

// ---- ParseLoginSettings, IsIPv4Literal ----------------------------------------------------------

TEST(ParseLoginSettings, EntriesByKey)
{
    struct Case {
        std::string text;
        std::map<std::string, std::map<std::string, int>> ctclIds;
        std::string propertyPassword;
    };
    // FE separates entries and FF a key from its value. Keys match in any letter case. A terminal
    // without a colon or with an empty id is dropped, and a second colon ends the id, so BSECM:7:x
    // gives 7. Other keys are skipped even when their values look alike. One literal is split
    // because the C and B that follow would be read as further hex digits of the escapes.
    const Case cases[] = {
        {"CTCLID\xFFNSECM:111,NSEFO:222,BAD", {{"NSECM", {{"111", 0}}}, {"NSEFO", {{"222", 0}}}}, ""},
        {"ctclid\xFFNSEFO:1,NSEFO:2,MCX:", {{"NSEFO", {{"1", 0}, {"2", 0}}}}, ""},
        {"TERMINALINFO\xFFNSEFO:9\xFETRADERID\xFFNSEFO:8", {}, ""},
        {"Property Password\xFFs3cret\xFE"
         "CTCLID\xFF"
         "BSECM:7:x",
         {{"BSECM", {{"7", 0}}}},
         "s3cret"},
        {"", {}, ""},
        {"CTCLID", {}, ""},
    };
    for (const Case& c : cases) {
        // New tables for each case, so ids and passwords from an earlier text cannot make a later
        // one pass.
        SessionTables tables;
        ParseLoginSettings(c.text, tables);
        EXPECT_EQ(tables.UserCtclIds(), c.ctclIds) << c.text;
        EXPECT_EQ(tables.AccessPropertyPassword(), c.propertyPassword) << c.text;
    }
}

TEST(IsIPv4Literal, Table)
{
    // A literal is four parts of 0 to 255 with nothing after them, and leading zeros are accepted.
    // Empty parts are not: 1..2.3 does have four parts, but the second is empty, and 1.2.3. ends
    // in an empty one.
    const std::pair<const char*, bool> cases[] = {
        {"10.0.0.1", true},   {"255.255.255.255", true}, {"256.1.1.1", false}, {"1.2.3", false},
        {"1.2.3.4x", false},  {"broker.example", false}, {"1.2.3.4.5", false}, {"1..2.3", false},
        {"01.002.3.4", true}, {"1.2.3.", false},         {"", false},          {"1234.1.1.1", false},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(IsIPv4Literal(text), expected) << text;
}

}  // namespace
}  // namespace VRK::Net::Test
