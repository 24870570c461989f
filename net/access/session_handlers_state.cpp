// Handlers of the messages about the session itself: server errors and texts, log-out,
// client state, the gateway states of the access and broadcast servers, error-report rows
// and the replies of the log-in steps.

#include <memory>

#include "base/app_globals.h"
#include "base/code_tables.h"
#include "base/log/vrk_log.h"
#include "base/session_codes/window_messages.h"
#include "base/tags.h"
#include "base/text_util.h"
#include "base/uat_connections.h"
#include "base/wire/tag_value.h"
#include "net/access/session_handlers.h"
#include "net/broadcast/session_hub.h"
#include "net/wire/reject_reasons.h"
#include "net/wire/tag_fields.h"

namespace VRK::Net {

using VRK::Base::CTagValueReader;

namespace {

// Arrives in the DateTime field of a gateway record in place of a time; OnGatewayStatus then adds
// the record's exchange to the UAT connections.
constexpr std::int64_t kTestConnectionMark = -1;

constexpr const char* kCategoryApplicationError = "Application Error";
constexpr const char* kCategoryLogout = "Logout Msg";
constexpr const char* kCategoryClientStatus = "Client Status";
constexpr const char* kCategoryExchangeLogin = "Exchange Login";
constexpr const char* kCategoryOtp = "OTP";
constexpr const char* kCategoryLogin = "Login Msg";
constexpr const char* kLoggedOutText = "Logged out.";
constexpr const char* kCategorySecurityAnswer = "SecurityQueAns";
constexpr const char* kPasswordExpiredText = "Password expire";
constexpr const char* kServerTextCaption = "Message";

// Results handed to the forgotten-password dialog with a reset reply. OnPreLoginReply sends 1 or 0
// through the same window message, so 1 means success from both, while a refusal is 2 from the
// reset and 0 from the pre-login.
constexpr VRK::Platform::LPARAM kResetAccepted = 1;
constexpr VRK::Platform::LPARAM kResetRefused = 2;

bool IsLoginState(std::int32_t state)
{
    return state == kGatewayExchangeLogin || state == kGatewayPreOpen || state == kGatewayOpen ||
           state == kGatewayPostOpen;
}

std::string GatewayText(const char* what, std::int32_t state, const std::string& exchange, const std::string& terminal)
{
    return std::string(what) + ": " + VRK::Base::SessionStateName(state) + ", Exchange: " + exchange +
           ", CTCLID: " + terminal;
}

}  // namespace

// ---- 12: server error -------------------------------------------------------------------------

void CSessionHandlers::OnServerError(CTagValueReader& reader)
{
    std::int16_t code = 0;
    std::string text;
    while (reader.NextTag()) {
        switch (reader.GetTag()) {
        case Tag::RejectCode:
            ReadValue(reader, code);
            break;
        case Tag::RejectText:
            ReadText(reader, text);
            break;
        default:
            break;
        }
    }
    // The server's own text wins; the local table only fills in for a missing one. The signed code
    // is looked up as unsigned, so -1 becomes 65535, and a message without a code looks up 0.
    if (text.empty() && m_ctx.RejectReasons != nullptr)
        text = m_ctx.RejectReasons->Lookup(static_cast<std::uint16_t>(code)).data();
    // Line breaks become spaces in a copy for the log, which keeps the entry on one line; the
    // notice below still gets the text with its breaks.
    std::string oneLine = text;
    for (char& c : oneLine)
        if (c == '\n')
            c = ' ';
    VRK::Util::CVRKLog::Print("KORVERROR ErrorCode: #s, Text: #C", true, static_cast<int>(code), oneLine.c_str());
    Notify(m_ctx.Owner, kCategoryApplicationError, text);
}

// ---- 13: server text ----------------------------------------------------------------------------

void CSessionHandlers::OnServerText(CTagValueReader& reader)
{
    std::string text;
    while (reader.NextTag())
        if (reader.GetTag() == Tag::MessageText)
            ReadText(reader, text);
    // The box blocks this thread until the user closes it, as the server expects: no
    // further message is handled meanwhile.
    MessageBoxRequest request{kServerTextCaption, text};
    // The request lives on this stack, so its address may only go out with a sent message, which
    // returns after the box is done; a posted one would find the request gone.
    if (m_ctx.MainFrame != nullptr)
        m_ctx.MainFrame->SendMessage(WM_SHOW_MESSAGE_BOX, reinterpret_cast<VRK::Platform::WPARAM>(&request), 0);
    else
        VRK::Util::CVRKLog::Print("Server message: #C", true, text.c_str());
}

// ---- 102: log-out reply -----------------------------------------------------------------------

void CSessionHandlers::OnLogoutReply(CTagValueReader& reader)
{
    std::string text;
    while (reader.NextTag())
        if (reader.GetTag() == Tag::MessageText)
            ReadText(reader, text);
    WriteEvent("CC", "LoginId", text);
    // A server that says nothing still logged the user out: a bare time would tell him nothing.
    Notify(m_ctx.Owner, kCategoryLogout, TimeStamped(text.empty() ? std::string(kLoggedOutText) : text));
    Post(m_ctx.MainFrame, WM_SESSION_CLOSED);
    SetReportDisconnect(false);
}

// ---- 129: client status -----------------------------------------------------------------------

void CSessionHandlers::OnClientStatus(CTagValueReader& reader)
{
    std::uint8_t status = 0;
    std::string client, text;
    while (reader.NextTag()) {
        switch (reader.GetTag()) {
        case Tag::ClientStatus:
            ReadValue(reader, status);
            break;
        case Tag::UserID:
            ReadText(reader, client);
            break;
        case Tag::MessageText:
            ReadText(reader, text);
            break;
        default:
            break;
        }
    }
    if (text.empty())
        return;
    WriteEvent("CC", "ClStatus : ", text);
    Notify(m_ctx.Owner, kCategoryClientStatus, TimeStamped(text));
}

// ---- 108: access gateway states ---------------------------------------------------------------

void CSessionHandlers::OnGatewayStatus(CTagValueReader& reader)
{
    // Collects the fields of one group. A number still at -1 at the group's end means that no
    // record number came, and finishRecord drops the group.
    struct Record {
        std::int32_t number = -1;
        std::int32_t state = 0;
        std::string terminal, exchange, text;
    } record;
    const bool branchUser = m_ctx.UserType->load() == VRK::KORV::kUserTypeBranch;
    SessionTables& tables = *m_ctx.Tables;

    const auto finishRecord = [&] {
        if (record.number == -1)
            return;
        // Branch users get the records of all terminals. For others, an exchange with a list of
        // the user's own terminals is filtered by that list; without one, each report instead
        // updates the set of open terminals that decides the effective state below.
        if (!branchUser) {
            if (tables.HasUserCtclIds(record.exchange)) {
                // Another terminal's gateway is none of this user's business; the records
                // after it still are.
                if (!tables.IsUserCtclId(record.exchange, record.terminal))
                    return;
            } else {
                tables.UpdateOpenCtclId(record.exchange, record.terminal, record.state == kGatewayOpen);
            }
        }
        WriteEvent("CW", "Gateway", GatewayText("Gateway Status", record.state, record.exchange, record.terminal));
        // An exchange is open while any of its terminals is.
        const std::int32_t effective = tables.HasOpenCtclIds(record.exchange) ? kGatewayOpen : record.state;
        // With terminals 11 and 12 in the open set, a close reported by 11 still leaves 12 there,
        // so the exchange stays stored as open. With no open terminal the reported state is stored
        // as it is, for example pre-open.
        tables.SetAccessGatewayState(record.exchange, effective);
        // The heading follows the effective state, so a terminal's closing text still appears
        // under "Exchange Login" while another terminal keeps the exchange open. Records without
        // text change the state silently.
        if (!record.text.empty())
            Notify(m_ctx.Owner, IsLoginState(effective) ? kCategoryExchangeLogin : record.exchange,
                   TimeStamped(record.text));
    };

    while (reader.NextTag()) {
        switch (reader.GetTag()) {
        case Tag::ServerRecordNumber:
            ReadValue(reader, record.number);
            break;
        case Tag::GatewayState:
            ReadValue(reader, record.state);
            break;
        case Tag::UserID:
            ReadText(reader, record.terminal);
            break;
        case Tag::Exchange:
            ReadText(reader, record.exchange, kExchangeChars);
            break;
        case Tag::MessageText:
            ReadText(reader, record.text);
            break;
        case Tag::DateTime: {
            std::int64_t mark = 0;
            // Acts at once, not at GroupEnd, so the exchange must come before this field in the
            // record, and neither the record number nor the terminal filter is checked for it.
            if (ReadValue(reader, mark) && mark == kTestConnectionMark) {
                m_ctx.Net->AddUatConnection(record.exchange);
                Post(m_ctx.Owner, WM_UAT_WARNING);
            }
            break;
        }
        case Tag::GroupEnd:
            finishRecord();
            // Starts the next record from defaults, so a field it lacks cannot be inherited from
            // this one. Fields after the last GroupEnd are not applied.
            record = Record{};
            break;
        default:
            break;
        }
    }
    // Posted once after all records, so the tables are complete for this message by then; it is
    // posted even when every record was dropped.
    Post(m_ctx.Owner, WM_ACCESS_GATEWAY_STATE);
}

// ---- 155: broadcast gateway states ------------------------------------------------------------

void CSessionHandlers::OnBroadcastGatewayStatus(CTagValueReader& reader)
{
    struct Record {
        std::int32_t state = 0;
        std::string terminal, exchange;
    } record;

    const auto finishRecord = [&] {
        // Reduces the state to two values: anything but open, such as pre-open or post-open,
        // counts as closed.
        const std::int32_t state = record.state == kGatewayOpen ? kGatewayOpen : kGatewayClose;
        // Exchange stores the new state and hands back the old one, which lets the notice below
        // appear only on a change. The change is judged per segment; the map by exchange name is
        // only updated.
        const std::int32_t previous =
            m_ctx.Net->BroadcastSegmentStates().Exchange(ExchangeSegmentOf(record.exchange), state);
        m_ctx.Net->BroadcastGatewayStates().Exchange(record.exchange, state);
        const std::string text = TimeStamped(GatewayText("Broadcast Status", state, record.exchange, record.terminal));
        WriteEvent("CW", "GatewayState", text);
        if (state != previous)
            Notify(m_ctx.MainFrame, state == kGatewayOpen ? kCategoryExchangeLogin : record.exchange, text);
    };

    while (reader.NextTag()) {
        switch (reader.GetTag()) {
        case Tag::GatewayState:
            ReadValue(reader, record.state);
            break;
        case Tag::UserID:
            ReadText(reader, record.terminal);
            break;
        case Tag::Exchange:
            ReadText(reader, record.exchange);
            break;
        case Tag::GroupEnd:
            finishRecord();
            record = Record{};
            break;
        default:
            break;
        }
    }
    Post(m_ctx.MainFrame, WM_BROADCAST_GATEWAY_STATE);
}

// ---- 397: password-reset reply ----------------------------------------------------------------

void CSessionHandlers::SendForgotPasswordReply(const std::string& text, VRK::Platform::LPARAM result)
{
    if (m_ctx.ForgotPasswordDialog == nullptr || m_ctx.ForgotPasswordDialog->Target() == nullptr)
        return;
    // A sent message's payload stays with the sender and is valid for the call.
    std::string copy = text;
    m_ctx.ForgotPasswordDialog->Target()->SendMessage(WM_FORGOT_PASSWORD_REPLY,
                                                      reinterpret_cast<VRK::Platform::WPARAM>(&copy), result);
}

void CSessionHandlers::OnPasswordResetReply(CTagValueReader& reader)
{
    // The Accepted tag fills done and ResetAccepted fills accepted. Both start at 0, so a missing
    // tag counts as no.
    std::uint8_t done = 0, accepted = 0;
    std::string text;
    while (reader.NextTag()) {
        switch (reader.GetTag()) {
        case Tag::Accepted:
            ReadValue(reader, done);
            break;
        case Tag::ResetAccepted:
            ReadValue(reader, accepted);
            break;
        case Tag::MessageText:
            ReadText(reader, text);
            break;
        default:
            break;
        }
    }
    // The dialog's result depends on accepted alone, whereas the stored password changes only when
    // done is set as well.
    SendForgotPasswordReply(text, accepted ? kResetAccepted : kResetRefused);
    Notify(m_ctx.Owner, kCategoryOtp, text);
    if (done && accepted) {
        m_ctx.Tables->PasswordResetDone = true;
        if (m_ctx.ForgotPasswordDialog != nullptr) {
            m_ctx.Login->SetPassword(m_ctx.ForgotPasswordDialog->NewPassword());
            m_ctx.ForgotPasswordDialog->Hide();
        }
        // An emptied new password keeps a later OnPreLoginReply from replacing the password just
        // set with an older pending one.
        m_ctx.Login->SetNewPassword("");
    }
}

// ---- 506: error-report row --------------------------------------------------------------------

void CSessionHandlers::OnErrorReportRow(CTagValueReader& reader)
{
    // Owned here while it is filled. Ownership leaves only with release() at the post; without a
    // main frame the record is freed on return.
    auto record = std::make_unique<ErrorReportRecord>();
    while (reader.NextTag()) {
        switch (reader.GetTag()) {
        case Tag::ServerRecordNumber:
            ReadValue(reader, record->ReportNumber);
            break;
        case Tag::Exchange:
            ReadTextField(reader, record->Exchange);
            break;
        case Tag::UserID:
            ReadTextField(reader, record->UserId);
            break;
        case Tag::Field55352:
            ReadTextField(reader, record->Time);
            break;
        case Tag::ImportPath:
            ReadTextField(reader, record->Path);
            break;
        case Tag::ImportType:
            ReadTextField(reader, record->ImportType);
            break;
        case Tag::RejectText:
            ReadTextField(reader, record->MessageText);
            break;
        case Tag::ReportServerName:
            ReadTextField(reader, record->ServerName);
            break;
        case Tag::Status:
            ReadTextField(reader, record->Status);
            break;
        case Tag::Template:
            ReadTextField(reader, record->Template);
            break;
        case Tag::DllName:
            ReadTextField(reader, record->PathOrName);
            break;
        case Tag::ServerFlag:
            ReadValue(reader, record->ServerFlag);
            break;
        case Tag::Deleted:
            ReadValue(reader, record->Deleted);
            break;
        default:
            break;
        }
    }
    if (m_ctx.MainFrame != nullptr)  // the main frame frees it, or PostOwned when the post fails
        PostOwned(m_ctx.MainFrame, WM_ERROR_REPORT_RECORD, 0,
                  reinterpret_cast<VRK::Platform::LPARAM>(record.release()));
}

// ---- 144: pre-login reply ---------------------------------------------------------------------

bool CSessionHandlers::OnPreLoginReply(CTagValueReader& reader)
{
    // Returns true only for an accepted reply outside the forgotten-password flow. That flow
    // returns false even on success, since its result goes to the dialog alone.
    SessionTables& tables = *m_ctx.Tables;
    std::uint8_t kind = 0, success = 0;
    std::string text;
    std::int32_t questions[2] = {0, 0};
    int questionCount = 0;
    tables.SetAskedQuestions(0, 0);
    while (reader.NextTag()) {
        switch (reader.GetTag()) {
        case Tag::SecondFactorKind:
            ReadValue(reader, kind);
            break;
        case Tag::Accepted:
            ReadValue(reader, success);
            break;
        case Tag::ForgotMode: {
            std::uint8_t forgot = 0;
            // Without this tag, or when it cannot be read, the flag keeps its earlier value, and
            // that value chooses the branch after a success.
            if (ReadValue(reader, forgot))
                tables.ForgotModeRequested = forgot != 0;
            break;
        }
        case Tag::MessageText:
            ReadText(reader, text);
            break;
        case Tag::QuestionNumber: {
            std::int32_t number = 0;
            // Numbers 7, 3 and 9 in turn store (7, 0), then (7, 3); the 9 is read and ignored,
            // which keeps the index within the array of two.
            if (ReadValue(reader, number) && questionCount < 2) {
                questions[questionCount++] = number;
                tables.SetAskedQuestions(questions[0], questions[1]);
            }
            break;
        }
        default:
            break;
        }
    }

    // The flow is recognised by the contact text the session holds, not by the reply itself.
    // Leaving here keeps the log-in passwords, the log-in message and the connection flags
    // untouched.
    const bool forgotFlow = m_ctx.ForgotPasswordDialog != nullptr && m_ctx.Session != nullptr &&
                            !m_ctx.Session->ForgotPasswordContact().empty();
    if (forgotFlow) {
        SendForgotPasswordReply(text, success ? 1 : 0);
        return false;
    }

    if (success) {
        tables.SetLoginMessage("");
        // A pending new password becomes the log-in password only once the server accepts. It is
        // then emptied, so the next reply does not apply it again; a refusal leaves both passwords
        // as they were.
        const std::string pending = m_ctx.Login->GetNewPassword();
        if (!pending.empty()) {
            m_ctx.Login->SetPassword(pending);
            m_ctx.Login->SetNewPassword("");
        }
        // Forgot mode goes first: the log-in dialog is asked for and a second-factor kind in the
        // same reply is ignored. A kind other than 1 or 2, including the 0 of a missing tag, asks
        // nothing.
        if (tables.ForgotModeRequested) {
            Post(m_ctx.Owner, WM_SHOW_LOGIN_DIALOG);
        } else if (kind == 1 || kind == 2) {
            // The question dialog runs on the UI thread while this thread waits for it.
            tables.SetLoginMessage(text);
            SecondFactorRequest request{text};
            if (m_ctx.MainFrame != nullptr)
                m_ctx.MainFrame->SendMessage(WM_SHOW_SECOND_FACTOR, reinterpret_cast<VRK::Platform::WPARAM>(&request),
                                             0);
            tables.SetLoginMessage("");
        }
        return true;
    }

    // After a refusal the session no longer counts as connected, and the drop that may follow is
    // not announced on top of the refusal.
    if (m_ctx.Session != nullptr) {
        m_ctx.Session->SetClientConnected(false);
        m_ctx.Session->SetReportDisconnect(false);
    }
    tables.SetLoginMessage(text);
    Notify(m_ctx.Owner, kCategoryLogin, TimeStamped(text));
    // The test is a case-sensitive search within the text, so "Password expired today" matches and
    // "password expired" does not. Expiry sets a flag and closes the session instead.
    if (text.find(kPasswordExpiredText) != std::string::npos) {
        tables.PasswordExpired = true;
        Post(m_ctx.MainFrame, WM_SESSION_CLOSED);
    } else {
        // The log-in dialog comes back with the refusal's text.
        Post(m_ctx.MainFrame, WM_LOGIN_REFUSED);
    }
    return false;
}

// ---- 203: security-answer reply ---------------------------------------------------------------

bool CSessionHandlers::OnSecurityAnswerReply(CTagValueReader& reader)
{
    std::uint8_t success = 0;
    std::string text;
    while (reader.NextTag()) {
        switch (reader.GetTag()) {
        case Tag::Accepted:
            ReadValue(reader, success);
            break;
        case Tag::MessageText:
            ReadText(reader, text);
            break;
        default:
            break;
        }
    }
    // A refusal shows the server's text, if there is one, and silences the coming disconnection;
    // the text of an accepted answer is not used.
    if (!success) {
        if (!text.empty())
            Notify(m_ctx.Owner, kCategorySecurityAnswer, text);
        SetReportDisconnect(false);
    }
    return success != 0;
}

}  // namespace VRK::Net
