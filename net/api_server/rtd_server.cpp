/*
 * Serves contract depth and master records over TCP to connections that have logged in. Received
 * bytes are framed and handed to OnMessage, which drops subscriptions and master requests sent
 * before the login. Subscriptions are kept twice under m_lock, by contract for PushRecord and by
 * connection for OnClose. The first subscriber of a contract brings a depth request to the market
 * and the last to leave withdraws it, each only while the broadcast is connected. Market calls and
 * sends are made with m_lock released.
 */
#include "net/api_server/rtd_server.h"

#include <cstring>
#include <memory>
#include <vector>

#include "base/tags.h"
#include "net/access/access_globals.h"
#include "net/api_server/server_framing.h"
#include "net/api_server/server_seams.h"
#include "net/wire/message_codes.h"

namespace VRK::Net {

using VRK::Base::CTagValueMessage;
using VRK::Base::CTagValueReader;
using VRK::Platform::ConnectionId;
using VRK::Platform::HandleResult;

namespace {

constexpr std::uint16_t kCodeLogin = 101;
constexpr std::uint16_t kCodeLoginReply = 211;
constexpr std::uint16_t kCodeSubscribe = 5000;
constexpr std::uint16_t kCodeSubscriptionsKept = 5007;
constexpr std::uint16_t kCodeMasterRequest = 7000;
constexpr std::uint16_t kCodeMasterEnd = 7002;
// The same number as kCodeSubscribe: it is a request when it comes in and a depth record when it
// goes out.
constexpr std::uint16_t kCodeDepthRecord = 5000;
constexpr const char* kRtdStartFailed = "RTD Server Start failed.\nPlease Check Port may in use.";

void Log(const std::string& text, int line) { AccessLog(text.c_str(), 0, "CRTDServer", line); }

}  // namespace

// Both fault logs take the clock from m_settings, because the parameter has been moved from by
// then; m_settings must therefore be initialised before them.
CRTDServer::CRTDServer(RtdServerSettings settings, IServerMasterData& masters, IServerMarketData& market,
                       IServerNotices* notices)
    : m_settings(std::move(settings)),
      m_masters(masters),
      m_market(market),
      m_box(notices),
      m_faults(Log, m_settings.Timeouts.Clock),
      m_refusals(Log, m_settings.Timeouts.Clock)
{
    m_server.SetMaxSendQueue(m_settings.MaxSendQueue);
}

// Stop comes before any member is destroyed, since the server's events use the tables and the
// fault logs.
CRTDServer::~CRTDServer() { m_server.Stop(); }

bool CRTDServer::Start()
{
    const ServerListenPlace place = ServerListenAddress(m_settings.BindAddress, m_settings.OpenToNetwork, "RTD server");
    const std::string& address = place.Address;
    m_openToNetwork = place.OpenToNetwork;
    // The limits are set before listening starts, so they already hold for the first connection.
    LimitServerKit(m_server, place,
                   {m_settings.MaxConnections, m_settings.MaxConnectionsPerPeer, m_settings.MaxQueuedBytes,
                    m_settings.Timeouts});
    if (!m_server.Start(address, m_settings.Port)) {
        Log("RTD Server Start failed on " + address + ":" + std::to_string(m_settings.Port) + ": " +
                m_server.GetLastErrorText(),
            __LINE__);
        m_box.Show("KORVU", kRtdStartFailed);
        return false;
    }
    Log("RTD Server Start Success on Port: " + std::to_string(m_server.Port()), __LINE__);
    if (place.OpenToNetwork)
        Log("RTD Server port " + std::to_string(m_server.Port()) + " is open to the network on " + address, __LINE__);
    return true;
}

HandleResult CRTDServer::OnAccept(VRK::Platform::CTcpPullServer& server, ConnectionId connection)
{
    SendServerCode(server, connection, MSG_CONNECT_STATUS);
    return HandleResult::Ok;
}

// The length is not used: the framer reads from the connection's own buffer. A fault told through
// the second callback is only logged; the Close result is what ends the connection.
HandleResult CRTDServer::OnReceive(VRK::Platform::CTcpPullServer& server, ConnectionId connection, int)
{
    CConnectionPullBuffer source(server, connection);
    std::string fault;
    const auto result = FrameServerMessages(
        source, [&](CTagValueReader& reader) { OnMessage(connection, reader); }, fault,
        [&](const std::string& text) {
            Fault(connection, "RTD client " + std::to_string(connection) + ": " + text, __LINE__);
        });
    if (result == ServerFrameResult::Close) {
        // Logged before Disconnect, so the line is counted before OnClose erases the connection's
        // entry in the fault log.
        Fault(connection, "RTD client " + std::to_string(connection) + " closed: " + fault, __LINE__);
        server.Disconnect(connection);
    }
    return HandleResult::Ok;
}

void CRTDServer::Fault(ConnectionId connection, const std::string& text, int line)
{
    m_faults.Fault(connection, text, line);
}

// The reason is the key, not the peer, so all peers refused for one reason share a single limit
// and count.
void CRTDServer::OnRefuse(VRK::Platform::CTcpPullServer&, const std::string& peer, VRK::Platform::RefuseReason reason)
{
    // Another user's reconnect loop is refused thousands of times a second.
    m_refusals.Fault(static_cast<std::uint64_t>(reason), ServerRefusalText("RTD server", peer, reason), __LINE__);
}

void CRTDServer::OnAcceptPaused(VRK::Platform::CTcpPullServer&, int errorCode)
{
    AccessLog("RTD server stops taking connections for a while: the program is out of descriptors or memory", errorCode,
              "CRTDServer::OnAcceptPaused", __LINE__);
}

HandleResult CRTDServer::OnClose(VRK::Platform::CTcpPullServer&, ConnectionId connection,
                                 VRK::Platform::SocketOperation, int errorCode)
{
    // Must come before Closed, which forgets the connection: a fault told afterwards would make a
    // new entry for a connection that is gone.
    if (const std::string why = ServerCloseReason(errorCode); !why.empty())
        Fault(connection, "RTD client " + std::to_string(connection) + " closed: " + why, __LINE__);
    m_faults.Closed(connection);
    std::set<ContractKey, ContractKeyLess> contracts;
    {
        std::lock_guard guard(m_lock);
        m_loggedIn.erase(connection);
        const auto it = m_byConnection.find(connection);
        if (it != m_byConnection.end()) {
            // The set is moved out under the lock and walked after it, because Unsubscribe takes
            // m_lock itself and may call the market.
            contracts = std::move(it->second);
            m_byConnection.erase(it);
        }
    }
    for (const ContractKey& contract : contracts)
        Unsubscribe(connection, contract);
    return HandleResult::Ok;
}

bool CRTDServer::OnMessage(ConnectionId connection, CTagValueReader& reader)
{
    switch (reader.GetCode()) {
    case kCodeLogin:
        Login(connection, reader);
        break;
    case kCodeSubscribe:
    case kCodeMasterRequest:
        // The request is dropped but the connection stays open, so the client can still log in and
        // ask again.
        if (!IsLoggedIn(connection)) {
            Fault(connection,
                  "RTD client " + std::to_string(connection) + " sent code " + std::to_string(reader.GetCode()) +
                      " before its login: dropped",
                  __LINE__);
            break;
        }
        if (reader.GetCode() == kCodeSubscribe)
            Subscribe(connection, reader);
        else
            MasterDownload(connection, reader);
        break;
    case MSG_CONNECT_STATUS:
    case MSG_HEARTBEAT:
    case kCodeSubscriptionsKept:
        break;
    default:
        reader.SkipValue();
        break;
    }
    return true;
}

// Reads the two fields in whatever order they come; one that is missing stays empty. The last one
// wins if a tag is repeated.
void CRTDServer::Login(ConnectionId connection, CTagValueReader& reader)
{
    std::string user, password;
    while (reader.NextTag()) {
        if (reader.GetTag() == Tag::UserID)
            user = ReadClientText(reader, kRtdUserIdChars);
        else if (reader.GetTag() == Tag::Password)
            password = ReadClientText(reader, kRtdPasswordChars);
    }
    // One configured value is compared with both fields. It is cut to each field's limit first,
    // the same limit the client's text was read with.
    const std::string_view value = m_settings.LoginValue;
    const bool accepted = user == CutText(value, kRtdUserIdChars) && password == CutText(value, kRtdPasswordChars);
    CTagValueMessage reply;
    reply.Add(Tag::MessageCode, kCodeLoginReply);
    reply.Add(Tag::Accepted, static_cast<std::uint8_t>(accepted ? 1 : 0));
    if (accepted) {
        for (const std::string& exchange : m_masters.UserExchangeList())
            reply.AddString(Tag::Exchange, CutText(exchange, kServerKeyChars));
        reply.AddEnd();
        {
            // Recorded before the reply is sent, so a request the client makes on seeing the reply
            // already passes IsLoggedIn.
            std::lock_guard guard(m_lock);
            m_loggedIn.insert(connection);
        }
        m_server.MarkLoggedIn(connection);
    } else {
        reply.AddString(Tag::RejectText, kRtdLoginRefused);
        Fault(connection, "RTD client " + std::to_string(connection) + " login refused", __LINE__);
    }
    SendServerMessage(m_server, connection, reply);
}

// Works the state out from m_byConnection, so it must be called after the table has changed.
// Subscribing and unsubscribing can then share it.
void CRTDServer::UpdateServed(ConnectionId connection)
{
    bool served = false;
    {
        std::lock_guard guard(m_lock);
        const auto it = m_byConnection.find(connection);
        served = it != m_byConnection.end() && !it->second.empty();
    }
    m_server.SetServed(connection, served);
}

bool CRTDServer::IsLoggedIn(ConnectionId connection) const
{
    std::lock_guard guard(m_lock);
    return m_loggedIn.count(connection) != 0;
}

bool CRTDServer::IsUserExchange(std::string_view exchange) const
{
    // The user's exchange is cut as the client's text is on reading; without that, a name longer
    // than the limit would not match.
    for (const std::string& own : m_masters.UserExchangeList())
        if (CutText(own, kServerKeyChars) == exchange)
            return true;
    return false;
}

void CRTDServer::Subscribe(ConnectionId connection, CTagValueReader& reader)
{
    std::uint8_t flag = 0;
    std::string exchange, security;
    while (reader.NextTag()) {
        switch (reader.GetTag()) {
        case Tag::Deleted:
            reader.Get(Tag::Deleted, flag);
            break;
        case Tag::Exchange:
            exchange = ReadClientText(reader, kServerKeyChars);
            break;
        case Tag::SecurityID:
            security = ReadClientText(reader, kServerKeyChars);
            break;
        default:
            break;
        }
    }
    if (exchange.empty() || security.empty())
        return;
    const ContractKey contract = MakeContractKey(exchange, security);
    // A non-zero flag gives the contract up. This comes before the exchange check, so a contract
    // already held can be released even if its exchange has left the user's list.
    if (flag != 0) {
        {
            std::lock_guard guard(m_lock);
            const auto it = m_byConnection.find(connection);
            // A contract this connection does not hold ends here, before the shared table or the
            // market is touched.
            if (it == m_byConnection.end() || it->second.erase(contract) == 0)
                return;
            if (it->second.empty())
                m_byConnection.erase(it);
        }
        Unsubscribe(connection, contract);
        UpdateServed(connection);
        return;
    }
    if (!IsUserExchange(exchange)) {
        Fault(connection, "RTD client " + std::to_string(connection) + " asked for an exchange the user does not have",
              __LINE__);
        return;
    }
    bool added = false;
    // Set when no connection holds the contract yet. The market calls then have to come first, so
    // the tables are filled in a second locked step.
    bool fresh = false;
    {
        std::lock_guard guard(m_lock);
        auto it = m_table.find(contract);
        if (it == m_table.end()) {
            fresh = true;
        } else {
            added = it->second.insert(connection).second;
            if (added)
                m_byConnection[connection].insert(contract);
        }
    }
    if (fresh) {
        // The broadcast client's calls take its own lock: made with ours released.
        if (m_market.BroadcastConnected())
            m_market.AddDepthRequest(contract);
        m_market.MarkDepthSubscribed(contract);
        std::lock_guard guard(m_lock);
        // The row is looked up again instead of assumed new, as the lock was released in between;
        // a row made meanwhile just gains this connection.
        added = m_table[contract].insert(connection).second;
        if (added)
            m_byConnection[connection].insert(contract);
    }
    // A repeated subscription stops here, so it does not bring the cached depth a second time.
    if (!added)
        return;
    UpdateServed(connection);
    // A new subscriber gets the last known depth at once instead of waiting for the next push. The
    // record goes out as the struct's raw bytes, so the client must read the same layout.
    BroadCastRecord cached;
    if (!m_market.CachedDepth(contract, cached))
        return;
    CTagValueMessage message;
    message.Add(Tag::MessageCode, kCodeDepthRecord);
    message.AddBytes(Tag::Data, &cached, sizeof cached);
    SendServerMessage(m_server, connection, message);
}

// Clears only the contract's side; both callers have already taken the contract out of
// m_byConnection.
void CRTDServer::Unsubscribe(ConnectionId connection, const ContractKey& contract)
{
    bool released = false;
    {
        std::lock_guard guard(m_lock);
        const auto it = m_table.find(contract);
        if (it == m_table.end())
            return;
        it->second.erase(connection);
        // With two subscribers, the first to leave only shortens the row; the second empties it,
        // which erases the row and releases the depth request.
        if (it->second.empty()) {
            m_table.erase(it);
            released = true;
        }
    }
    if (released && m_market.BroadcastConnected())
        m_market.RemoveDepthRequest(contract);
}

void CRTDServer::MasterDownload(ConnectionId connection, CTagValueReader& reader)
{
    std::string exchange;
    while (reader.NextTag()) {
        if (reader.GetTag() == Tag::Exchange) {
            exchange = ReadClientText(reader, kServerKeyChars);
            continue;
        }
        // GroupEnd closes one request, so a single message can ask for several exchanges in turn.
        if (reader.GetTag() != Tag::GroupEnd)
            continue;
        if (!IsUserExchange(exchange)) {
            Fault(connection,
                  "RTD client " + std::to_string(connection) +
                      " asked for the master of an exchange the user does not have",
                  __LINE__);
            // Only this group is refused: later groups are still served. Clearing the name keeps a
            // GroupEnd without its own exchange from reusing the last one.
            exchange.clear();
            continue;
        }
        // Records stay where they are for the run: taken under the store's lock, encoded and
        // sent after it, so no other lock is ever taken inside it.
        std::vector<const VRK::KORV::MasterRecord*> records;
        m_masters.ForEachSecurity(exchange, [&](const VRK::KORV::MasterRecord& record) {
            records.push_back(&record);
            return true;
        });
        CTagValueMessage message;
        for (const VRK::KORV::MasterRecord* record : records) {
            message.ResetBody();
            m_masters.EncodeSecurity(message, *record);
            // A failed send gives up the whole download, end code included, so the client is not
            // told that a partial master is complete.
            if (!SendServerMessage(m_server, connection, message))
                return;
        }
        exchange.clear();
    }
    // Sent once for the whole message, however many exchanges it named, and also when they were
    // all refused.
    SendServerCode(m_server, connection, kCodeMasterEnd);
    m_masters.LogMasterResponseEnd();
}

void CRTDServer::PushRecord(const BroadCastRecord& record)
{
    std::vector<ConnectionId> targets;
    {
        std::lock_guard guard(m_lock);
        const auto it = m_table.find(record.Key);
        if (it == m_table.end())
            return;
        // The targets are copied so that the encoding and sending run without the lock. A
        // connection that unsubscribes in between may still get this one record.
        targets.assign(it->second.begin(), it->second.end());
    }
    CTagValueMessage message;
    message.Add(Tag::MessageCode, kCodeDepthRecord);
    message.AddBytes(Tag::Data, &record, sizeof record);
    // The message has to be complete before its bytes are copied, since it goes out through Send
    // and not SendServerMessage.
    message.Finish();
    // Encoded once and shared: 20 subscribers get the same read-only buffer, not 20 copies made
    // here.
    auto bytes =
        std::make_shared<const std::vector<std::uint8_t>>(message.GetData(), message.GetData() + message.GetSize());
    m_server.Send(targets, bytes);
}

// Returns a copy, so the caller can walk it without the lock while the live table changes.
CRTDServer::SubscriptionTable CRTDServer::Subscriptions() const
{
    std::lock_guard guard(m_lock);
    return m_table;
}

}  // namespace VRK::Net
