/*
 * Drives an access-server session from connect to completed log-in by walking a list of requests.
 * A connect puts the cursor on the first entry; from there each step finds the next entry whose
 * request code is in the awaited table, fills in its fields and sends it. The reply comes back
 * through ReportMissingMessageCode and is handled by OnResponse: true sends the next request,
 * false leaves the walk standing. Handlers steer later steps by adding to or removing from the
 * awaited table. When the list runs out, the exchanges are subscribed and the owner is told.
 */
#include "net/access/message_sequence.h"

#include <cstdio>
#include <cstring>
#include <limits>
#include <utility>

#include "base/app_globals.h"
#include "base/log/vrk_log.h"
#include "base/session_codes/exchange_tables.h"
#include "base/session_codes/window_messages.h"
#include "base/tags.h"
#include "base/time_util.h"
#include "base/wire/tag_value.h"
#include "net/access/access_client.h"
#include "net/access/access_globals.h"
#include "net/access/holiday_calendar.h"
#include "net/access/load_threads.h"
#include "net/access/login_reply.h"
#include "net/access/login_requests.h"
#include "net/access/plugin_files.h"
#include "net/access/position_seams.h"
#include "net/access/sequence_services.h"
#include "net/access/server_table.h"
#include "net/access/session_handlers.h"
#include "net/broadcast/session_hub.h"

namespace VRK::Net {

using VRK::Base::CTagValueMessage;
using VRK::Base::CTagValueReader;
using VRK::Util::CVRKLog;

namespace {

constexpr std::int64_t kNanosecondsPerSecond = 1'000'000'000;
constexpr std::int64_t kSecondsPerDay = 86'400;

// Tags of the requests.
constexpr int kTermsLoginCount = 3;
constexpr const char* kAdminUser = "ADMIN";
constexpr const char* kManualTradeStore = "ManualTrade";

// Exchanges subscribed at the end: tradable ones with 1, enabled ones and the master's
// second segment names with 2.
constexpr std::uint8_t kSubscribeTradable = 1;
constexpr std::uint8_t kSubscribeEnabled = 2;

// The request codes of the sequence, in the order they are walked (269 stands twice).
constexpr MessageCode kSequenceCodes[] = {
    143,   395,   202,   210,   375,   276,  60079, 9225,  505,   60047, 60074, 60069, 60092, 60115, 117,   114,
    8000,  8110,  60003, 9109,  8120,  164,  168,   160,   60016, 137,   186,   131,   180,   215,   238,   5009,
    205,   7020,  60006, 120,   8123,  123,  9105,  104,   236,   126,   5012,  60018, 7012,  7015,  60029, 9213,
    248,   298,   267,   60027, 110,   140,  183,   189,   221,   224,   226,   229,   233,   241,   244,   256,
    259,   264,   269,   273,   281,   286,  291,   5004,  5016,  5021,  7004,  7006,  7009,  8116,  9130,  9140,
    9150,  9153,  9218,  9220,  9227,  9228, 9235,  25001, 25004, 25007, 25010, 25013, 25016, 60012, 60011, 60032,
    60034, 60037, 60042, 60049, 310,   8113, 305,   269,   343,   313,   316,   319,   321,   329,   335,   341,
    363,   389,   413,   60085, 446,   512,  401,   377,   380,   410,   434,   440,   470,   476,   482,   530,
    549,   551,   9247,  60076, 60095, 519,  524,   25020,
};

// The walk skips a code of kSequenceCodes that is not listed here, unless a handler adds it to the
// awaited table during the session.
constexpr std::pair<MessageCode, MessageCode> kInitialAwaited[] = {
    {MSG_PRE_LOGIN_REQUEST, MSG_PRE_LOGIN_RESPONSE},
    {MSG_LOGIN_REQUEST, MSG_LOGIN_RESPONSE},
    {MSG_SYSTEM_TIME_REQUEST, MSG_SYSTEM_TIME_RESPONSE},
    {MSG_EXCHANGE_CLIENT_PERMISSION_REQUEST, MSG_EXCHANGE_CLIENT_PERMISSION_RESPONSE},
    {MSG_HOLIDAY_REQUEST, MSG_HOLIDAY_RESPONSE},
    {MSG_MASTER_TIME_REQUEST, MSG_MASTER_TIME_RESPONSE},
    {MSG_SYMBOL_INFO_MASTER_TIME_REQUEST, MSG_SYMBOL_INFO_MASTER_TIME_RESPONSE},
    {MSG_BHAVCOPY_REQUEST, MSG_BHAVCOPY_RESPONSE},
    {MSG_OPTION_VOLATILITY_TIME_REQUEST, MSG_OPTION_VOLATILITY_TIME_RESPONSE},
    {MSG_UNDERLINE_MASTER_TIME_REQUEST, MSG_UNDERLINE_MASTER_TIME_RESPONSE},
    {MSG_TRADE_DOWNLOAD_REQUEST, MSG_TRADE_DOWNLOAD_RESPONSE},
    {MSG_SLICING_REQUEST, MSG_SLICING_RESPONSE},
    {MSG_USER_PREFERENCES_REQUEST, MSG_USER_PREFERENCES_RESPONSE},
};

// Requests that plug-ins may not add: the session's own and the server's.
constexpr MessageCode kPluginCodesRefused[] = {126, 101, 7031};

void LogMissingCode(MessageCode code)
{
    CVRKLog::Instance().WriteEntry(1, false, ("Missing MessageCode: " + std::to_string(code)).c_str());
}

void LogName(const VRK::Base::CVRKString& name)
{
    CVRKLog::Instance().WriteEntry(CVRKLog::kPrintLevel, false, name.c_str());
}

}  // namespace

// ---- AwaitedResponses -------------------------------------------------------------------------

void AwaitedResponses::Reset()
{
    std::lock_guard guard(m_lock);
    // Emptying and refilling happen under one lock, so no other thread can find the table half
    // filled.
    m_pairs.clear();
    for (const auto& [request, response] : kInitialAwaited)
        m_pairs[request] = response;
}

void AwaitedResponses::Add(MessageCode request, MessageCode response)
{
    std::lock_guard guard(m_lock);
    // A request added twice keeps one pair, with the later response.
    m_pairs[request] = response;
}

void AwaitedResponses::Remove(MessageCode request)
{
    std::lock_guard guard(m_lock);
    m_pairs.erase(request);
}

bool AwaitedResponses::Contains(MessageCode request) const
{
    std::lock_guard guard(m_lock);
    return m_pairs.count(request) != 0;
}

std::map<MessageCode, MessageCode> AwaitedResponses::Copy() const
{
    std::lock_guard guard(m_lock);
    // The copy is made before the guard is released, so the caller may walk it without the lock.
    return m_pairs;
}

// ---- construction -------------------------------------------------------------------------------

SequenceContext::SequenceContext() : NowNanoseconds([] { return VRK::Util::GetEpochNanoseconds(true); }) {}

CDownloadSequence::CDownloadSequence(CaClient& session, SequenceContext context) : m_session(session)
{
    m_sender = [this](CTagValueMessage& message) { return m_session.Send(message); };
    // Configure has to come first: InitializeMessageSequence resets the awaited table that the
    // context names.
    Configure(std::move(context));
    InitializeMessageSequence();
}

void CDownloadSequence::Configure(SequenceContext context)
{
    // The handlers are built from copies of these pointers. A pointer changed later through
    // Context() reaches the sequence but not the handlers, and a reference from Handlers() does
    // not outlive another Configure.
    m_ctx = std::move(context);
    m_session.SetHeartBeatSwitch(m_ctx.Settings.Common.heartBeat);
    SessionContext handlers;
    handlers.Owner = m_ctx.Owner;
    handlers.MainFrame = m_ctx.Owner;
    handlers.EventLog = m_ctx.EventLog;
    handlers.Tables = m_ctx.Tables;
    handlers.Net = m_ctx.Net;
    handlers.Permissions = m_ctx.Permissions;
    handlers.UserMasters = m_ctx.UserMasters;
    handlers.ContractRules = m_ctx.ContractRules;
    handlers.Login = m_ctx.Login;
    handlers.UserType = m_ctx.UserType;
    handlers.ConfigIniPath = m_ctx.ConfigIniPath;
    m_handlers = std::make_unique<CSessionHandlers>(std::move(handlers));
}

// The load threads run members of this object, so they must end before its fields are destroyed.
CDownloadSequence::~CDownloadSequence() { JoinLoadThreads(); }

void CDownloadSequence::SetSender(Sender sender) { m_sender = std::move(sender); }

void CDownloadSequence::SetLoginAcceptedHook(std::function<void()> hook) { m_loginAcceptedHook = std::move(hook); }

std::span<const MessageCode> DownloadSequenceCodes() { return kSequenceCodes; }

void CDownloadSequence::InitializeMessageSequence()
{
    m_sequence.clear();
    // This entry keeps request and response code 0. OnConnectStatus checks for that 0 at the front
    // before it starts, and the first request is looked for behind it.
    MessageSequenceEntry first;
    first.ResponseName.Assign("Initialize Message Sequence");
    AppendEntry(m_sequence, first);
    for (const MessageCode code : DownloadSequenceCodes())
        AppendFromCatalog(m_sequence, code);
    // A session not yet configured has no table to reset.
    if (m_ctx.Awaited != nullptr)
        m_ctx.Awaited->Reset();
    m_cursor = 0;
}

// ---- helpers -------------------------------------------------------------------------------------

VRK::Platform::IMessageTarget* CDownloadSequence::Owner() const
{
    // The context's owner wins, then the session's, then the hub's main frame. Net must be set
    // when the first two are null. Callers still test the result before sending to it.
    if (m_ctx.Owner != nullptr)
        return m_ctx.Owner;
    if (VRK::Platform::IMessageTarget* owner = m_session.Owner())
        return owner;
    return m_ctx.Net->MainFrame();
}

std::string CDownloadSequence::ConfigIni() const
{
    return m_ctx.ConfigIniPath.empty() ? VRK::KORV::ConfigIniPath() : m_ctx.ConfigIniPath;
}

void CDownloadSequence::Send(CTagValueMessage& message)
{
    // An empty sender drops the message. The sender's result is not looked at, so the walk moves
    // on only by a reply.
    if (m_sender)
        m_sender(message);
}

void CDownloadSequence::WriteEvent(const std::string& label, const std::string& text)
{
    if (m_ctx.EventLog != nullptr)
        m_ctx.EventLog->WriteEvent("C", label, text);
}

void CDownloadSequence::Progress(const std::string& started, const std::string& finished)
{
    // The sink takes both texts by value and returns at once: no worker waits on a window.
    if (m_ctx.StartupPage != nullptr)
        m_ctx.StartupPage->StartupProgress(started, finished);
}

void CDownloadSequence::RequestProgress(const std::string& request)
{
    std::string previous;
    {
        // The lock covers just the swap; the sink is called after it is released. With A running,
        // a call with B reports B started and A finished, and a later call with an empty text
        // finishes B.
        std::lock_guard guard(m_progressLock);
        previous = std::exchange(m_runningRequest, request);
    }
    Progress(request, previous);
}

// ---- the walk -------------------------------------------------------------------------------------

void CDownloadSequence::OnConnectStatus(CTagValueReader&)
{
    WriteEvent("ClStatus : Client connected...", "");
    m_session.AccessStatus().SetConnected(true);
    // A file the last connection did not finish is not kept.
    DiscardPluginFile();
    // Only the position goes back to the start. The sequence itself and the awaited table are left
    // as they are here.
    m_cursor = 0;
    m_ended = false;
    // A walk the last connection started describes its download, not this one's.
    DropAliasWalk();
    // The front must be the session's own entry with response code 0; with anything else there,
    // nothing is sent.
    if (m_sequence.empty() || m_sequence.front().ResponseCode != 0) {
        LogMissingCode(MSG_CONNECT_STATUS);
        return;
    }
    LogName(m_sequence.front().ResponseName);
    // The first entry has no reply to read, so it is completed here with an empty reader, and the
    // first real request follows.
    CTagValueReader none;
    OnResponse(0, none);
    SendNextSequenceRequest();
}

void CDownloadSequence::SendNextSequenceRequest()
{
    std::size_t cursor = m_cursor;
    // This block runs when the closing-price reply has been handled and the cursor still stands on
    // its entry, so trades and plug-ins are loaded before any later request goes out.
    if (cursor < m_sequence.size() && m_sequence[cursor].ResponseCode == MSG_BHAVCOPY_RESPONSE) {
        if (m_ctx.ManualTrades != nullptr && !m_ctx.ManualTrades->IsLoaded())
            m_ctx.ManualTrades->Load(kManualTradeStore);
        if (m_ctx.Services != nullptr && m_ctx.Services->RollVirtualTradeDay()) {
            // The sequence goes on when the trade history has arrived (8115).
            m_ctx.Net->SetTradeHistoryWait(true);
            // The cursor stays on the closing-price entry, so the next call enters this block
            // again. The IsLoaded test is there to keep the manual trades from being loaded a
            // second time.
            return;
        }
        WriteEvent("Plugin loading", "");
        if (VRK::Platform::IMessageTarget* owner = Owner())
            owner->SendMessage(WM_LOAD_PLUGINS, 0, 0);
        // The codes are asked for after the load message has gone out. Appending may move the
        // entries in memory, so the cursor is kept as an index and references to entries are taken
        // only below this point.
        AddPluginMessageCodes();
    }
    // The search starts behind the current entry. With cursor 0 and only entry 3 awaited, entries
    // 1 and 2 are passed over, entry 3 is sent and the cursor becomes 3.
    while (++cursor < m_sequence.size()) {
        const MessageSequenceEntry& entry = m_sequence[cursor];
        // An entry without a request is a waiting point: the cursor rests on it, nothing is sent,
        // and the walk goes on when its response arrives.
        if (entry.RequestCode == 0) {
            m_cursor = cursor;
            return;
        }
        if (!m_ctx.Awaited->Contains(entry.RequestCode))
            continue;
        // The cursor moves before the request is sent, because a reply is accepted only if it
        // matches the entry at the cursor.
        m_cursor = cursor;
        SendEntry(entry);
        return;
    }
    m_cursor = m_sequence.size();
    EndSequence();
}

void CDownloadSequence::SendEntry(const MessageSequenceEntry& entry)
{
    LogName(entry.RequestName);
    CTagValueMessage message;
    message.Add(Tag::MessageCode, entry.RequestCode);
    // This call only fills in the fields, and for the pre-login also sets the download flags. The
    // message leaves with Send below.
    SendDownloadRequest(entry.RequestCode, message);
    Send(message);
    RequestProgress(std::string(entry.RequestName.View()));
}

void CDownloadSequence::EndSequence()
{
    // An empty request closes the last step on the start-up page without opening a new one.
    RequestProgress("");
    const std::int64_t offsetSeconds = m_clockOffsetNs / kNanosecondsPerSecond;
    const std::int64_t now = VRK::Util::Time64Now() + offsetSeconds;
    // Rounds the server-corrected time up to the next multiple of a day. For 1,000,000 s the
    // division gives 11, so the day ends at 12 * 86,400 = 1,036,800. A time exactly on a boundary
    // gets the whole day that follows.
    m_ctx.Flags->SessionDayEnd = (now / kSecondsPerDay + 1) * kSecondsPerDay;
    SubscribeExchanges();
    // Must be set before the pending update request goes out: its reply is accepted outside the
    // walk only while m_ended is true.
    m_ended = true;
    SendPendingDllUpdate();
    if (VRK::Platform::IMessageTarget* owner = Owner())
        owner->SendMessage(WM_LOGIN_COMPLETED, 0, 0);
    if (m_ctx.Settings.EnableRtd && m_ctx.Settings.RtdPort != 0 && m_ctx.Services != nullptr)
        m_ctx.Services->StartRtdServer(m_ctx.Settings.RtdPort);
    m_session.AccessStatus().SetText("");
}

void CDownloadSequence::SubscribeExchanges()
{
    // Sends one message per exchange and kind, with the name cut to the longest segment name. An
    // exchange that is both tradable and enabled is subscribed twice, with kind 1 and then kind 2.
    const auto subscribe = [this](const std::string& exchange, std::uint8_t kind) {
        CTagValueMessage message;
        message.Add(Tag::MessageCode, MSG_EXCHANGE_SUBSCRIBE);
        message.AddString(Tag::Exchange, std::string_view(exchange).substr(0, VRK::KORV::kMaxSegmentNameLength));
        message.Add(Tag::SubscribeKind, kind);
        Send(message);
    };
    for (const std::string& exchange : m_ctx.Tables->TradableExchanges())
        subscribe(exchange, kSubscribeTradable);
    for (const std::string& exchange : m_ctx.Tables->EnabledExchanges())
        subscribe(exchange, kSubscribeEnabled);
    for (const std::string& alias : TakeQuoteAliases())
        subscribe(alias, kSubscribeEnabled);
}

std::vector<std::string> CDownloadSequence::WalkQuoteAliases(const DownloadStores& stores)
{
    // The master's second segment names, where they differ from their exchange (the set
    // orders them; the walk needs none).
    std::set<std::string, std::less<>> aliases;
    stores.Masters.ForEach([&](VRK::KORV::CVRKMaster& master) {
        for (std::string& alias : master.QuoteAliases(master.GetSegmentName()))
            aliases.insert(std::move(alias));
    });
    return std::vector<std::string>(aliases.begin(), aliases.end());
}

void CDownloadSequence::StartAliasWalk()
{
    if (m_ctx.Stores == nullptr)
        return;
    // An earlier walk is waited for and its names dropped first, since both threads would write
    // m_walkedAliases.
    DropAliasWalk();
    auto walk = std::make_unique<VRK::Thread::CThreadSlot>();
    const DownloadStores* stores = m_ctx.Stores;
    // Without a thread the walk is made at the end, as it is when no master was downloaded.
    if (!VRK::Thread::BeginThreadOnce(
            *walk, [this, stores](std::stop_token) { m_walkedAliases = WalkQuoteAliases(*stores); }, "korvu-aliases"))
        return;
    // The slot is stored only once its thread runs, so a slot found here can be waited for. m_lock
    // guards the slot, not the names: those are read only after the thread has been joined.
    std::lock_guard guard(m_lock);
    m_aliasWalk = std::move(walk);
}

bool CDownloadSequence::JoinAliasWalk()
{
    std::unique_ptr<VRK::Thread::CThreadSlot> walk;
    {
        // Moving the slot out under the lock gives it to one caller; a second caller finds none
        // and gets false. The wait itself runs without m_lock, so other users of the lock are not
        // held up by a long walk.
        std::lock_guard guard(m_lock);
        walk = std::move(m_aliasWalk);
    }
    if (!walk)
        return false;
    VRK::Thread::WaitAndCloseHandle(*walk);
    return true;
}

std::vector<std::string> CDownloadSequence::TakeQuoteAliases()
{
    // With no walk to join, the names are collected here on the calling thread, or the list is
    // empty when there are no stores.
    if (!JoinAliasWalk())
        return m_ctx.Stores != nullptr ? WalkQuoteAliases(*m_ctx.Stores) : std::vector<std::string>();
    return std::exchange(m_walkedAliases, {});
}

void CDownloadSequence::DropAliasWalk()
{
    // The names are touched only after a join. Without one there is no finished walk whose names
    // could be stale.
    if (JoinAliasWalk())
        m_walkedAliases.clear();
}

// This is where a reply moves the walk on. Only the response code of the entry at the cursor
// counts, whether or not a handler has already taken the message. A reply that belongs to another
// entry leaves the cursor alone and is logged if nobody took it.
void CDownloadSequence::ReportMissingMessageCode(MessageCode code, CTagValueReader& reader, bool taken)
{
    const std::size_t cursor = m_cursor;
    if (cursor < m_sequence.size() && m_sequence[cursor].ResponseCode == code) {
        LogName(m_sequence[cursor].ResponseName);
        // On false the cursor stays and nothing is sent, so the walk stands until something else
        // calls SendNextSequenceRequest.
        if (OnResponse(code, reader))
            SendNextSequenceRequest();
        return;
    }
    // The plug-in update asked for after the walk has ended.
    if (m_ended && code == MSG_DLL_UPDATE_RESPONSE && m_ctx.Awaited->Contains(MSG_DLL_UPDATE_REQUEST)) {
        OnDllUpdateResponse();
        return;
    }
    if (!taken)
        LogMissingCode(code);
}

bool CDownloadSequence::OnResponse(MessageCode code, CTagValueReader& reader)
{
    // The result says whether the walk may go on. Codes without a case need no work here and
    // return true, so their replies still release the next request.
    switch (code) {
    case MSG_PRE_LOGIN_RESPONSE:
        return m_handlers->OnPreLoginReply(reader);
    case MSG_SECURITY_QUEANS_RESPONSE:
        // Once answered, the request is out of the table, and a later pass of the walk skips it
        // unless it is added again.
        m_ctx.Awaited->Remove(MSG_SECURITY_QUEANS_REQUEST);
        return m_handlers->OnSecurityAnswerReply(reader);
    case MSG_LOGIN_RESPONSE:
        // The flags are already on while the login reply is read; a refusal takes all three back
        // below.
        m_flags.Downloading = true;
        m_flags.LoggedIn = true;
        m_ctx.Net->SetTradeDownloadActive(true);
        if (!OnLoginResponse(reader)) {
            // A refused log-in downloads nothing: the walk stops here, so no trades are fed
            // and the main frame is never told the log-in completed.
            m_flags.Downloading = false;
            m_flags.LoggedIn = false;
            m_ctx.Net->SetTradeDownloadActive(false);
            return false;
        }
        // Requests added from here on go out in this walk only if their entries stand behind the
        // log-in in the sequence, because the search never turns back.
        if (m_ctx.Login->GetLoginId() == kAdminUser)
            m_ctx.Awaited->Add(MSG_ACCESS_PROPERTY_REQUEST, MSG_ACCESS_PROPERTY_RESPONSE);
        // The server's plug-in list, asked once per log-in.
        m_ctx.Awaited->Add(MSG_DLL_LIST_REQUEST, MSG_DLL_LIST_RESPONSE);
        if (m_ctx.UserType->load() == VRK::KORV::kUserTypeBranch) {
            if (m_ctx.Services != nullptr)
                m_ctx.Services->EnableErrorReports();
            m_ctx.Awaited->Add(MSG_ERROR_REPORT_REQUEST, MSG_ERROR_REPORT_RESPONSE);
        }
        return true;
    case MSG_EXCHANGE_CLIENT_PERMISSION_RESPONSE: {
        // The reply is handled before the enabled exchanges are read from the tables, and before
        // m_lock is taken, so the handler does not run under the lock.
        m_handlers->OnExchangePermissionReply(reader);
        // The master download covers the exchanges the user may see.
        std::lock_guard guard(m_lock);
        for (const std::string& exchange : m_ctx.Tables->EnabledExchanges())
            m_masterStates[exchange] = 0;
        return true;
    }
    case MSG_SYSTEM_TIME_RESPONSE:
        OnSystemTime(reader);
        return true;
    case MSG_ACCESS_PROPERTY_RESPONSE:
        m_accessPropertyReceived = true;
        return true;
    case MSG_TRADE_DOWNLOAD_RESPONSE:
        // Ends the trade download state that the pre-login request and the login reply switched
        // on.
        m_ctx.Net->SetTradeDownloadActive(false);
        return true;
    case MSG_BHAVCOPY_RESPONSE:
        // Every closing-price day the server started again has all its rows now.
        m_ctx.Stores->BhavCopies.CompleteDays();
        return true;
    case MSG_DLL_UPDATE_RESPONSE:
        OnDllUpdateResponse();
        return true;
    case MSG_DLL_LIST_RESPONSE:
        OnDllListResponse(reader);
        return true;
    case MSG_MASTER_TIME_RESPONSE:
        return OnDownloadTimes(DownloadKind::Master);
    case MSG_SYMBOL_INFO_MASTER_TIME_RESPONSE:
        return OnDownloadTimes(DownloadKind::SymbolInfo);
    case MSG_OPTION_VOLATILITY_TIME_RESPONSE:
        return OnDownloadTimes(DownloadKind::Volatility);
    case MSG_UNDERLINE_MASTER_TIME_RESPONSE: {
        // If the reply carries several stamps the last one is used; if it carries none, the
        // request goes out with 0.
        std::int64_t stamp = 0;
        while (reader.NextTag())
            if (reader.GetTag() == Tag::DateTime)
                reader.Get(Tag::DateTime, stamp);
        SendUnderlyingMasterRequest(stamp);
        return true;
    }
    default:
        return true;
    }
}

void CDownloadSequence::SendDownloadRequest(MessageCode requestCode, CTagValueMessage& message)
{
    const VRK::KORV::LoginInfo& login = *m_ctx.Login;
    switch (requestCode) {
    case MSG_PRE_LOGIN_REQUEST:
        m_flags.Downloading = true;
        m_ctx.Net->SetTradeDownloadActive(true);
        // The count of "not implemented" answers belongs to one log-in and starts again here.
        m_masterNotImplemented = 0;
        message.AddStdString(Tag::UserID, login.GetLoginId());
        // A pending text replaces the password in this request. Reading it does not clear it, so a
        // repeated pre-login sends it again until it is cleared.
        if (const std::string pending = PendingPreLoginText(); !pending.empty())
            message.AddStdString(Tag::PreLoginText, pending);
        else
            message.AddStdString(Tag::Password, login.GetPassword());
        message.AddStdString(Tag::NewPassword, login.GetNewPassword());
        AddLoginFields(message, true);
        // The terms group goes with the first log-ins: a count of 3 still sends it, 4 does not.
        // Without services it is sent each time.
        if (m_ctx.Services == nullptr || m_ctx.Services->LoginCount() <= kTermsLoginCount) {
            message.Add(Tag::TermsGroup, std::uint8_t{1});
            message.Add(Tag::DateTime, static_cast<std::int64_t>(VRK::Util::Time64Now()));
            message.AddEnd();
        }
        break;
    case MSG_LOGIN_REQUEST:
        message.AddStdString(Tag::UserID, login.GetLoginId());
        message.AddStdString(Tag::Password, login.GetPassword());
        message.AddStdString(Tag::NewPassword, login.GetNewPassword());
        AddLoginFields(message, false);
        // Answer 1 goes once: the next login asks anew.
        if (m_ctx.Answers != nullptr) {
            const std::string answer = m_ctx.Answers->TakeLoginAnswer();
            if (!answer.empty())
                message.AddString(Tag::OneTimeCode, answer);
        }
        break;
    case MSG_SECURITY_QUEANS_REQUEST:
        if (m_ctx.Answers != nullptr)
            AddSecurityAnswerFields(message, *m_ctx.Answers, m_ctx.Tables->AskedQuestions());
        break;
    case MSG_OTP_NEW_PASSWORD_REQUEST:
        // Without an open dialog the request carries its message code alone.
        if (IForgotPasswordDialog* dialog = m_handlers->Context().ForgotPasswordDialog)
            AddPasswordResetFields(message, login.GetLoginId(), dialog->OneTimeCode(), dialog->NewPassword());
        break;
    case MSG_SYSTEM_TIME_REQUEST:
        // OnSystemTime reads this tag from the reply as the moment the request left, so both ends
        // use NowNs.
        message.Add(Tag::RequestTime, NowNs());
        break;
    case MSG_DLL_UPDATE_REQUEST: {
        // The UI thread may queue an update list, so the text is read under the lock.
        std::lock_guard guard(m_lock);
        message.AddStdString(Tag::DllList, m_dllUpdateList);
        break;
    }
    case MSG_MASTER_TIME_REQUEST:
        message.SetCiphered();
        break;
    case MSG_BHAVCOPY_REQUEST:
        AddClosingPriceGroups(message);
        break;
    default:
        break;
    }
}

void CDownloadSequence::AddLoginFields(CTagValueMessage& message, bool withMacAddress)
{
    message.Add(Tag::ClientValue, m_ctx.ClientValue);
    message.Add(Tag::MagicSign, m_ctx.Settings.Common.magicSign);
    std::string address;
    std::uint16_t port = 0;
    // Without a known local address neither the address nor the MAC goes out, since the adapter is
    // looked up by that address. An address missing from the adapter table goes out without a MAC.
    if (m_session.Client().GetLocalAddress(address, port) && !address.empty()) {
        message.AddStdString(Tag::LocalAddress, address);
        if (!withMacAddress)
            return;
        const auto& adapters = m_session.AdapterAddresses();
        const auto mac = adapters.find(address);
        if (mac != adapters.end())
            message.AddStdString(Tag::MacAddress, mac->second);
    }
}

void CDownloadSequence::AddClosingPriceGroups(CTagValueMessage& message)
{
    VRK::KORV::BhavCopyStoreMap& stores = m_ctx.Stores->BhavCopies;
    // Each exchange and day makes one group closed by its own end tag: 2 exchanges with 3 days
    // give 6 groups. A day without a store is left out.
    for (const std::string& exchange : m_ctx.Tables->EnabledExchanges()) {
        for (const std::int64_t day : stores.Days()) {
            VRK::KORV::CVRKBhavCopy* store = stores.AddDayStore(exchange, day);
            if (store == nullptr)
                continue;
            // The stamp below is read only after the file of this exchange and day has been
            // opened.
            store->OpenFile(exchange, day);
            message.AddString(Tag::Exchange, std::string_view(exchange).substr(0, VRK::KORV::kMaxSegmentNameLength));
            message.Add(Tag::DateTime, day);
            message.Add(Tag::FileStamp, store->GetFileStamp());
            message.AddEnd();
        }
    }
}

void CDownloadSequence::AddPluginMessageCodes()
{
    if (m_ctx.Services == nullptr)
        return;
    for (const auto& [request, response] : m_ctx.Services->PluginMessageCodes()) {
        bool known = false;
        // The check covers entries added earlier in this loop or on an earlier connection, so a
        // code is appended once however often this runs. Request 0 counts as known because the
        // first entry holds it.
        for (const MessageSequenceEntry& entry : m_sequence)
            known = known || entry.RequestCode == request;
        for (const MessageCode refused : kPluginCodesRefused)
            known = known || request == refused;
        if (known)
            continue;
        MessageSequenceEntry entry;
        entry.RequestCode = request;
        entry.ResponseCode = response;
        // These pairs get made-up names for the log and the start-up page, such as "MsgCode: 9000
        // Request".
        entry.RequestName.Assign(("MsgCode: " + std::to_string(request) + " Request").c_str());
        entry.ResponseName.Assign(("MsgCode: " + std::to_string(response) + " Response").c_str());
        AppendEntry(m_sequence, entry);
    }
}

// The full requests go out once, when the count equals the number of exchanges. With 3 exchanges
// the first two answers do nothing, the third sends three requests, and a fourth no longer
// matches.
void CDownloadSequence::OnMasterNotImplemented()
{
    std::map<std::string, std::int32_t> states;
    {
        std::lock_guard guard(m_lock);
        // The loop works on a copy because it sends requests, and m_lock is not to be held
        // meanwhile.
        states = m_masterStates;
    }
    // Every pending exchange answered "not implemented": ask again with the full request.
    if (++m_masterNotImplemented == static_cast<int>(states.size()))
        for (const auto& [exchange, state] : states)
            SendMasterRequest(false, exchange, MSG_MASTER_REQUEST);
}

bool CDownloadSequence::CursorEntry(MessageSequenceEntry& entry) const
{
    // The atomic is read once, so the bounds check and the access use the same index. Past the end
    // the caller's entry is left unchanged.
    const std::size_t cursor = m_cursor;
    if (cursor >= m_sequence.size())
        return false;
    entry = m_sequence[cursor];
    return true;
}

// Lets the current request be sent again: from cursor 4 it goes to 3, and the next search starts
// at 4. At 0 it stays put.
void CDownloadSequence::StepCursorBack()
{
    std::size_t cursor = m_cursor;
    if (cursor > 0)
        m_cursor = cursor - 1;
}

void CDownloadSequence::RemoveAwaitedResponse(MessageCode requestCode) { m_ctx.Awaited->Remove(requestCode); }

void CDownloadSequence::ClearPendingPreLoginText() { SetPendingPreLoginText({}); }

void CDownloadSequence::SetPendingPreLoginText(std::string text)
{
    std::lock_guard guard(m_lock);
    m_pendingPreLoginText = std::move(text);
}

std::string CDownloadSequence::PendingPreLoginText() const
{
    std::lock_guard guard(m_lock);
    return m_pendingPreLoginText;
}

// ---- time synchronisation ---------------------------------------------------------------------

void CDownloadSequence::OnSystemTime(CTagValueReader& reader)
{
    // Taken before the tags are read, so that parsing time is not counted as travel time.
    const std::int64_t arrival = NowNs();
    // A stamp missing from the reply counts as the arrival time; with all three missing the offset
    // is 0. Example: sent 100, received 160, answered 170, arrival 130 give (60 + 40) / 2 = 50, so
    // the server is 50 ahead.
    std::int64_t sent = arrival, received = arrival, answered = arrival;
    while (reader.NextTag()) {
        switch (reader.GetTag()) {
        case Tag::RequestTime:
            reader.Get(Tag::RequestTime, sent);
            break;
        case Tag::ReceiveTime:
            reader.Get(Tag::ReceiveTime, received);
            break;
        case Tag::TransmitTime:
            reader.Get(Tag::TransmitTime, answered);
            break;
        default:
            break;
        }
    }
    // The clock offset of the standard exchange: half of the way out plus the way back.
    // The system clock is never set; the program keeps the offset for its own time.
    // The stamps are the server's: worked out in 128 bits, and a reply whose offset or
    // server time leaves 64 bits is garbage that changes nothing.
    const __int128 wideOffset = ((__int128{received} - sent) + (__int128{answered} - arrival)) / 2;
    const std::int64_t now = NowNs();
    const __int128 wideServer = now + wideOffset;
    constexpr __int128 kLowest = std::numeric_limits<std::int64_t>::min();
    constexpr __int128 kHighest = std::numeric_limits<std::int64_t>::max();
    // Both values are checked before they are narrowed to 64 bits below. After a rejected reply
    // the walk still goes on, with the offset it had.
    if (wideOffset < kLowest || wideOffset > kHighest || wideServer < kLowest || wideServer > kHighest) {
        CVRKLog::Log("System time reply out of range: clock offset kept", 0,
                     "VRK::Net::CDownloadSequence::OnSystemTime", __LINE__);
        return;
    }
    const auto offset = static_cast<std::int64_t>(wideOffset);
    m_clockOffsetNs = offset;
    // The division drops the fraction towards zero: an offset of -1.5 s is passed on as -1.
    const std::int64_t offsetSeconds = offset / kNanosecondsPerSecond;
    if (m_ctx.Net != nullptr)
        m_ctx.Net->Login().SetClockOffsetSeconds(offsetSeconds);

    // The server's time serves only the log line below; the program works with the offset.
    const auto server = static_cast<std::int64_t>(wideServer);
    std::tm fields{};
    VRK::Util::LocalTime64(server / kNanosecondsPerSecond, fields);
    char text[128];
    // The fields count months from 0 and years from 1900, hence the additions. The figure after
    // the dash is milliseconds without leading zeros, so 5 ms prints as 5.
    std::snprintf(text, sizeof text, "\t\t Server Time %d/%d/%d %d:%d:%d-%d Offset: %lld s\n", fields.tm_mday,
                  fields.tm_mon + 1, fields.tm_year + 1900, fields.tm_hour, fields.tm_min, fields.tm_sec,
                  static_cast<int>((server % kNanosecondsPerSecond) / 1'000'000),
                  static_cast<long long>(offsetSeconds));
    CVRKLog::Instance().WriteEntry(CVRKLog::kPrintLevel, false, text);
}

}  // namespace VRK::Net
