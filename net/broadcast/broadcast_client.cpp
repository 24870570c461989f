/*
 * Keeps one TCP line to a broadcast server and turns what it brings into records for the feed's
 * queues, caches and plug-ins. InitializeBroadCast or Reconnect stores the address and starts the
 * session. The receive thread then connects through AttemptConnect, which clears the old counts,
 * and OnConnected logs in and asks again for the subscribed contracts. OnMessage passes each
 * message to the handler of its code. Counts and pass table share m_subscriptionLock, the address
 * texts m_addressLock and the login list m_loginLock. SingleBroadCastRequest fetches one record
 * over a short-lived socket of its own.
 */
#include "net/broadcast/broadcast_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <random>

#include "base/code_tables.h"
#include "base/log/vrk_log.h"
#include "base/log/vrk_log_bin.h"
#include "base/session_codes/window_messages.h"
#include "base/tags.h"
#include "base/text_util.h"
#include "base/wire/tag_value.h"
#include "net/broadcast/plugin_record_dispatch.h"
#include "net/broadcast/session_hub.h"
#include "net/broadcast/snapshot_reply.h"
#include "net/transport/service_records.h"
#include "platform/message_target.h"

namespace VRK::Net {

using VRK::Base::CTagValueMessage;
using VRK::Base::CTagValueReader;
using VRK::Util::CVRKLog;
using VRK::Util::CVRKLogBin;

namespace {

// Waited once in SingleBroadCastRequest, between a failed receive and its single repeat.
constexpr std::chrono::milliseconds kSnapshotRetryPause{100};

// Reads a text of at most 48 characters into a 49-byte key field.
void ReadKeyText(CTagValueReader& reader, char (&field)[kKeyFieldSize])
{
    // The zeroed buffer has one byte more than the longest text read. When the read fails, the key
    // field keeps what it held.
    char text[kKeyFieldSize] = {};
    if (reader.GetString(text, kKeyTextMax)) {
        SetKeyField(field, std::string_view(text, ::strnlen(text, kKeyTextMax)));
    }
}

// Takes the value's bytes as the record's memory image, so R must be plain data laid out exactly
// as the sender lays it out.
template <class R>
bool ReadRecordValue(CTagValueReader& reader, R& record)
{
    // Callers reuse one record for all the values of a message, so it is cleared to carry nothing
    // over from the value before.
    std::memset(&record, 0, sizeof(R));
    std::uint16_t size = sizeof(R);
    return reader.GetBytes(&record, size);
}

// The records are packed, so their fields go in and out by value, never by reference:
// the field's value when the message's value is whole, else the field as it was.
template <class T>
T ValueOr(CTagValueReader& reader, T current)
{
    // Left unset on purpose: it is read only after Get has filled it.
    T value;
    return reader.Get(value) ? value : current;
}

// For times sent as 64-bit values but kept in 32-bit fields: the upper half is cut off, so
// 0x100000005 becomes 5. A failed read gives back the current value.
std::uint32_t Low32Or(CTagValueReader& reader, std::uint32_t current)
{
    std::uint64_t value;
    return reader.Get(value) ? static_cast<std::uint32_t>(value) : current;
}

bool IsHostPortOrIPv4(const std::string& address)
{
    return address.find(':') != std::string::npos || IsIPv4Literal(address);
}

// Local wall-clock time for the notices, zero-padded as in 09:05:07.
std::string NoticeTime()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

// Null when no plug-in host is set, so callers test the result before using it.
IPluginDispatch* Host(SessionHub& globals) { return globals.PluginHost(); }

// A key text as logged: keys come from datagrams and plug-ins, and nothing says their texts
// end inside their fields, so at most 48 characters are read.
std::string KeyText(const char (&field)[kKeyFieldSize]) { return std::string(field, ::strnlen(field, kKeyTextMax)); }

}  // namespace

// ---- construction ------------------------------------------------------------------

CaBroadcast::CaBroadcast(SessionHub& globals) : m_globals(globals)
{
    m_connectLoopName = "CaBroadcast::ConnectLoop";
    // A server that stops answering leaves the socket open: the line is then cut after four
    // silent heart-beat cycles, so the lamp and the reconnect follow a dead feed as well.
    SetHeartBeatCheck(true);
}

CaBroadcast::~CaBroadcast()
{
    StopUdpThread();
    // The session's threads call our overrides: they end before this object does.
    SetLogFailures(false);
    Stop();
}

// Call this after each change of the socket's address texts, on the thread that made it. Otherwise
// SingleBroadCastRequest goes on asking the previous server.
void CaBroadcast::KeepConnectAddress()
{
    // Only the thread that set the socket's texts reads them; the snapshot reads this copy.
    std::string host = GetHostText();
    // Both texts are read before the lock is taken and then moved in together, so a snapshot
    // cannot pair the new host with the old port.
    std::string port = GetPortText();
    std::lock_guard guard(m_addressLock);
    m_connectHost = std::move(host);
    m_connectPort = std::move(port);
}

// Returns a copy, because a reference would outlive the lock that guards the text.
std::string CaBroadcast::Address() const
{
    std::lock_guard guard(m_addressLock);
    return m_address;
}

// The values are stored without a lock, so set them before another thread can be in
// SingleBroadCastRequest. Zero means no limit to the socket options they end up in.
void CaBroadcast::SetSnapshotTimeouts(std::chrono::milliseconds send, std::chrono::milliseconds receive)
{
    m_snapshotSendTimeout = send;
    m_snapshotReceiveTimeout = receive;
}

// True does not mean connected: the connect itself runs later on the receive thread, and true is
// also returned when no local port was free and nothing was started.
bool CaBroadcast::InitializeBroadCast(const std::string& address)
{
    {
        std::lock_guard guard(m_addressLock);
        m_address = address;
    }
    // With the group already known the datagram thread can start at once. Otherwise
    // OnGroupAnnounce starts it when the server names the group.
    if (!m_globals.Broadcast().Endpoints().MulticastGroup().empty()) {
        StartUdpThread("CaBroadcast::InitializeBroadCast");
    }
    if (IsHostPortOrIPv4(address)) {
        SetAddressText(address.c_str());
        KeepConnectAddress();
        Initialize();
        const auto [low, high] = m_globals.Broadcast().Endpoints().LocalPortRange();
        // Equal ends mean that no range is set, and the system then picks the local port at
        // connect time.
        if (low != high) {
            bool bound = false;
            // The first port that binds ends the loop: with 5000 to 5002 and 5000 in use, 5001 is
            // taken. The counter is wider than a port, since a 16-bit one would wrap from 65535 to
            // 0 and never pass an upper end of 65535.
            for (std::uint32_t port = low; port <= high && !bound; ++port) {
                sockaddr_in local{};
                local.sin_family = AF_INET;
                local.sin_addr.s_addr = htonl(INADDR_ANY);
                local.sin_port = htons(static_cast<std::uint16_t>(port));
                bound = Bind(reinterpret_cast<const sockaddr*>(&local), sizeof local);
            }
            if (!bound) {
                PostSessionNotification(m_globals.MainFrame(), "Conection", "NO Port Free Co Connect BroadCast");
                CVRKLogBin::Instance().WriteFormat("CiCi", "BroadCast No Port Available Range: ", std::int32_t{low},
                                                   "-", std::int32_t{high});
                // Start is skipped here, so no receive thread runs and no connect is tried until a
                // later call such as Reconnect.
                return true;
            }
        }
        Start();
    } else {
        // This only prepares the socket for the first target. The result can be ignored: if the
        // lookup finds nothing, the receive thread looks the name up again in AttemptConnect.
        ResolveServiceRecord(address, false);
        Start();
    }
    return true;
}

void CaBroadcast::Reconnect()
{
    CVRKLogBin::Instance().WriteFormat("C", "BCastStart Broadcast send Connect.");
    // A fresh session on the same address: the threads never share a socket with a
    // connect made from another thread, and OnConnected sends the login.
    const std::string address = Address();
    // Nothing to reconnect to before InitializeBroadCast has stored an address.
    if (address.empty()) {
        return;
    }
    // The old session ends before the address texts change, because its receive thread reads and
    // sets them too.
    Stop();
    // A name is not resolved here: AttemptConnect does that on the receive thread, so the caller
    // does not wait for DNS.
    if (IsHostPortOrIPv4(address)) {
        SetAddressText(address.c_str());
        KeepConnectAddress();
    }
    if (Initialize()) {
        Start();
    }
}

// ---- connecting --------------------------------------------------------------------

// Each attempt of the receive thread's connect loop starts from the stored address: a
// host:port or IPv4 address is connected directly, a name through its service records.
bool CaBroadcast::AttemptConnect()
{
    // Works on a copy, so a new address stored during a slow connect takes effect with the next
    // attempt.
    const std::string address = Address();
    const bool connected = IsHostPortOrIPv4(address) ? Connect() : ResolveServiceRecord(address, true);
    if (connected) {
        // The counts restart with the new line, before it counts as connected: a caller who
        // sees it connected subscribes on it at once, and a clear after that request would
        // let the re-subscription of the connect send the same contract a second time.
        std::lock_guard guard(m_subscriptionLock);
        // The server knows no subscriptions on a new line. A count left from the old one would
        // make AddBroadCastRequest see 2 instead of 1 and send nothing.
        m_counts.clear();
        m_passTable.ClearSubscriptions();
        NoteDepthOrWatchSubscribed();
    }
    return connected;
}

// With connect false it sets the session up for the first target and returns false, as no line is
// up yet. With connect true it tries the targets in order and returns true at the first that
// connects.
bool CaBroadcast::ResolveServiceRecord(const std::string& name, bool connect)
{
    CSystemServiceResolver systemResolver;
    // A resolver set from outside replaces the system one, which lives on the stack for just this
    // call.
    IServiceResolver* resolver = m_resolver != nullptr ? m_resolver : &systemResolver;
    std::vector<AccessServiceRecord> records;
    std::string error;
    // A failed query is only logged. With no records the loops below do nothing and the result is
    // false.
    if (!resolver->QueryServiceRecords(name, records, error)) {
        CVRKLog::Print("DNS Query Error #C", 0, DnsQueryErrorText(error).c_str());
    }
    for (const AccessServiceRecord& record : records) {
        // snprintf cuts a longer line to 1199 characters, so long owner and target names cannot
        // overrun it.
        char line[1200];
        std::snprintf(line, sizeof line, "   SRV %s %s port:%d prior:%d weight:%d", record.owner.c_str(),
                      record.target.c_str(), record.port, record.priority, record.weight);
        CVRKLog::Print("DNS Query #C", 0, line);
    }
    // The ordering gets its random numbers through a callback. Both ends are included, so a total
    // of 30 can give any value from 0 to 30.
    std::mt19937 random(std::random_device{}());
    const auto ordered = OrderAccessServiceRecords(std::move(records), [&](std::uint32_t total) {
        return std::uniform_int_distribution<std::uint32_t>(0, total)(random);
    });
    for (const AccessServiceRecord& record : ordered) {
        if (!connect) {
            // Set up for the first target; the receive thread connects after Start.
            SetAddress(record.target.c_str(), record.port);
            KeepConnectAddress();
            Initialize();
            return false;
        }
        // On the receive thread: a new socket for this target, never a thread stop.
        SetAddress(record.target.c_str(), record.port);
        KeepConnectAddress();
        if (SocketInitialize() && Connect()) {
            return true;
        }
        // Looked at after each failed target, so that a stop does not have to wait for the
        // connects to all the remaining ones.
        if (IsStopping()) {
            break;
        }
    }
    return false;
}

void CaBroadcast::OnConnected()
{
    m_subscriptionsEnabled = true;
    CVRKLogBin::Instance().WriteFormat("C", "BCastStart : Broadcast Connected.");
    // The login goes out before the subscriptions. These then pass through AddBroadCastRequest,
    // which rebuilds the counts from zero as it sends.
    SendBroadCastLogin();
    // The counts were cleared as the line came up (AttemptConnect).
    SubscribedKeyMap keys;
    m_globals.Feed().DepthQueue().GetSubscribedKeys(keys);
    for (const auto& [key, type] : keys) {
        AddBroadCastRequest(key, kSubscribeDepth, 0);
    }
    m_globals.Feed().IndexQueue().GetSubscribedKeys(keys);
    for (const auto& [key, type] : keys) {
        AddBroadCastRequest(key, kSubscribeIndex, 0);
    }
    m_globals.Feed().WatchQueue().GetSubscribedKeys(keys);
    for (const auto& [key, type] : keys) {
        AddBroadCastRequest(key, kSubscribeWatch, 0);
    }
    // The positions ask for their contracts straight at the client, so no key table holds
    // them: without this a reconnect would leave their M2M frozen. A contract also in the
    // watch keys only counts once more; the server hears of it once.
    for (const ContractKey& key : m_globals.Feed().HeldContracts().Contracts()) {
        AddBroadCastRequest(key, kSubscribeWatch, 0);
    }
    m_globals.Broadcast().Link().SetUserDisconnected(false);
    if (auto* frame = m_globals.MainFrame()) {
        frame->PostMessage(WM_BROADCAST_CONNECTED, 0, 0);
    }
}

void CaBroadcast::OnDisconnected()
{
    // The status bar's lamp goes dark with the line; the next connect lights it again.
    if (auto* frame = m_globals.MainFrame()) {
        frame->PostMessage(WM_BROADCAST_STATE, kBroadcastLineDown, 0);
    }
}

// ---- requests ----------------------------------------------------------------------

bool CaBroadcast::SendBroadCastLogin()
{
    // Held from reading the list until it is sent. Without it, two logins could cross and the
    // older list could be both the last one sent and the one remembered.
    std::lock_guard login(m_loginLock);
    std::string loginId;
    const std::string exchanges = m_globals.Login().LoginExchangeList(loginId);
    return SendLogin(exchanges, loginId);
}

// Sends a new login only when the exchange list differs from the one last sent: after "A,B" the
// same list sends nothing, while "A,B,C" does. False means that nothing was sent or that the send
// failed.
bool CaBroadcast::RenewLoginExchanges()
{
    std::lock_guard login(m_loginLock);
    std::string loginId;
    const std::string exchanges = m_globals.Login().LoginExchangeList(loginId);
    // Not connected: the connect's own login carries the list.
    if (!IsConnected() || !m_loginExchanges || *m_loginExchanges == exchanges) {
        return false;
    }
    return SendLogin(exchanges, loginId);
}

// The caller holds m_loginLock, which guards m_loginExchanges.
bool CaBroadcast::SendLogin(const std::string& exchanges, const std::string& loginId)
{
    CTagValueMessage message(0);
    message.Add(Tag::MessageCode, kBcastLogin);
    message.AddStdString(Tag::ExchangeList, exchanges);
    message.AddStdString(Tag::UserID, loginId);
    // Remembered before the send and whatever its result: after a failed send it is the next
    // connect's login that brings the list to the server.
    m_loginExchanges = exchanges;
    return Send(message);
}

// flagBefore / flagAfter: the value of tag 5005 put before or after the key (-1: none).
bool CaBroadcast::SendKeyRequest(std::uint16_t code, const ContractKey& contract, int flagBefore, int flagAfter,
                                 std::int32_t depthType)
{
    CTagValueMessage message(0);
    message.Add(Tag::MessageCode, code);
    // A negative depth type leaves the tag out, as with the flags. Zero is a real value for all
    // three and is sent.
    if (depthType >= 0) {
        message.Add(Tag::DepthType, depthType);
    }
    if (flagBefore >= 0) {
        message.Add(Tag::RequestFlag, static_cast<std::uint8_t>(flagBefore));
    }
    message.AddString(Tag::Exchange, contract.Exchange, static_cast<std::uint16_t>(kKeyTextMax), false);
    message.AddString(Tag::SecurityID, contract.SecurityID, static_cast<std::uint16_t>(kKeyTextMax), false);
    if (flagAfter >= 0) {
        message.Add(Tag::RequestFlag, static_cast<std::uint8_t>(flagAfter));
    }
    return Send(message);
}

// The value matters only for plug-in subscriptions. Any type without a case of its own is sent as
// a depth request.
bool CaBroadcast::SendSubscribe(const ContractKey& contract, std::uint32_t type, std::uint8_t value)
{
    switch (type) {
    case kSubscribeWatch:
        return SendKeyRequest(kBcastWatch, contract, -1, -1);
    case kSubscribePlugin:
        return SendKeyRequest(kBcastPluginSubscribe, contract, value, -1);
    case kSubscribeIndex:
        return SendKeyRequest(kBcastIndex, contract, -1, -1);
    case kSubscribeTer:
        return SendKeyRequest(kBcastTer, contract, -1, -1);
    default:
        return SendKeyRequest(kBcastDepth, contract, -1, -1, kSubscribeDepth);
    }
}

// The ways to unsubscribe differ by type. Watch and index repeat the subscribe code with flag 1,
// while TER and depth have a remove code of their own. Plug-in repeats the subscribe code without
// the flag, so there the flag's presence alone marks a subscription.
bool CaBroadcast::SendRemove(const ContractKey& contract, std::uint32_t type)
{
    switch (type) {
    case kSubscribeWatch:
        return SendKeyRequest(kBcastWatch, contract, 1, -1);
    case kSubscribePlugin:
        return SendKeyRequest(kBcastPluginSubscribe, contract, -1, -1);
    case kSubscribeIndex:
        return SendKeyRequest(kBcastIndex, contract, 1, -1);
    case kSubscribeTer:
        return SendKeyRequest(kBcastTerRemove, contract, 1, -1);
    default:
        return SendKeyRequest(kBcastDepthRemove, contract, -1, -1);
    }
}

// Counts the askers per type and contract, and only the first one reaches the server. If two
// windows ask for the same contract, the first makes the count 1 and sends, the second makes it 2
// and returns. Each call needs its own RemoveBroadCastRequest.
void CaBroadcast::AddBroadCastRequest(const ContractKey& contract, std::uint32_t type, std::uint8_t value)
{
    {
        std::lock_guard guard(m_subscriptionLock);
        // A missing entry is created with 0, so the increment below makes a first request 1.
        std::int32_t& count = m_counts[type][contract];
        if (++count > 1) {
            return;
        }
        NoteDepthOrWatchSubscribed();
        // A new TCP subscription: its next UDP arrival drops it again.
        if (type == kSubscribeWatch) {
            CUdpPassTable::Entry& entry = m_passTable.For(contract);
            entry.Watch = true;
            entry.WatchDropped = false;
        } else if (type == kSubscribeIndex) {
            m_droppedIndex.erase(contract);
        } else if (type != kSubscribePlugin && type != kSubscribeTer) {
            // Types without a case of their own go out as depth requests, so they reset
            // DepthDropped too, but only kSubscribeDepth sets Depth. A Depth already set stays
            // set.
            CUdpPassTable::Entry& entry = m_passTable.For(contract);
            entry.Depth = entry.Depth || type == kSubscribeDepth;
            entry.DepthDropped = false;
        }
    }
    // Sent after the lock is released, so a slow send does not hold up the receive thread, which
    // needs the lock for each depth record.
    SendSubscribe(contract, type, value);
    CVRKLogBin::Instance().WriteFormat("CCCCCi", "Broadcast Req: Exchange : ", KeyText(contract.Exchange).c_str(),
                                       ", SecurityID : ", KeyText(contract.SecurityID).c_str(),
                                       ", Type : ", static_cast<std::int32_t>(type));
}

// Undoes one AddBroadCastRequest. From a count of 2 it only goes down to 1; from 1 the entry is
// erased and the server is told. A type or contract without a count is ignored, so a surplus call
// cannot take the count below zero.
void CaBroadcast::RemoveBroadCastRequest(const ContractKey& contract, std::uint32_t type)
{
    {
        std::lock_guard guard(m_subscriptionLock);
        auto byType = m_counts.find(type);
        if (byType == m_counts.end()) {
            return;
        }
        auto it = byType->second.find(contract);
        if (it == byType->second.end()) {
            return;
        }
        if (--it->second > 0) {
            return;
        }
        // The entry must go, not stay at zero: HasSubscription tests whether it exists, not its
        // value.
        byType->second.erase(it);
        // Runs after the erase, because it works out the flag from what is left in m_counts.
        NoteDepthOrWatchSubscribed();
        if (type == kSubscribeWatch) {
            m_passTable.For(contract).Watch = false;
        }
        if (type == kSubscribeDepth) {
            m_passTable.For(contract).Depth = false;
            // SingleBroadCastRequest answers from this cache first, and a record no longer updated
            // would be given out as current. OnDepthMessage stores under the same lock, so it
            // cannot put the record back after this erase.
            m_globals.Feed().DepthCache().Erase(contract);
        }
    }
    SendRemove(contract, type);
    CVRKLogBin::Instance().WriteFormat(
        "CCCCCi", "Broadcast Remove Req: Exchange : ", KeyText(contract.Exchange).c_str(),
        ", SecurityID : ", KeyText(contract.SecurityID).c_str(), ", Type : ", static_cast<std::int32_t>(type));
}

// Filter requests are not counted: each call sends a message, even for a contract already asked
// for.
void CaBroadcast::AddFilterRequest(const ContractKey& contract) { SendKeyRequest(kBcastFilter, contract, -1, -1); }

// The same code as the add; flag 1 after the key makes it a removal.
void CaBroadcast::RemoveFilterRequest(const ContractKey& contract) { SendKeyRequest(kBcastFilter, contract, -1, 1); }

// Takes no lock itself: the caller holds m_subscriptionLock, as OnDepthMessage does.
bool CaBroadcast::HasSubscription(std::uint32_t type, const ContractKey& contract) const
{
    const KeyCounts* counts = Subscriptions(type);
    return counts != nullptr && counts->count(contract) != 0;
}

// Null both for a type never asked for and for one whose last contract was removed, since the
// empty inner map stays behind. The pointer is good only while m_subscriptionLock is held.
const CaBroadcast::KeyCounts* CaBroadcast::Subscriptions(std::uint32_t type) const
{
    auto byType = m_counts.find(type);
    return byType == m_counts.end() || byType->second.empty() ? nullptr : &byType->second;
}

// Call it under m_subscriptionLock after each change of m_counts.
void CaBroadcast::NoteDepthOrWatchSubscribed()
{
    // Kept as an atomic so that it can be read without the subscription lock.
    m_depthOrWatchSubscribed.store(
        Subscriptions(kSubscribeDepth) != nullptr || Subscriptions(kSubscribeWatch) != nullptr,
        std::memory_order_release);
    // Every contract the pass settled is passed again with its next record.
    m_passVersion.fetch_add(1, std::memory_order_acq_rel);
}

// Moves with the subscriptions and with the number of watch callbacks: version 7 with 3 watched
// keys gives 10, and a fourth key makes it 11.
std::uint32_t CaBroadcast::PassStamp() const
{
    return m_passVersion.load(std::memory_order_acquire) + m_globals.Feed().WatchCallbacks().KeyCount();
}

// ---- TCP messages ------------------------------------------------------------------

std::vector<std::uint16_t> CaBroadcast::HandledCodes()
{
    // Built from the table that OnMessage searches, so the list and the dispatch cannot drift
    // apart.
    std::vector<std::uint16_t> codes;
    for (const MessageHandler& handler : kMessageHandlers)
        codes.push_back(handler.Code);
    return codes;
}

// The plug-ins see each message before the client's own handler does. A code that is not in the
// table is dropped without a log line.
void CaBroadcast::OnMessage(CTagValueReader& reader)
{
    m_globals.AddTcpBytes(reader.GetEnd());
    if (IPluginDispatch* host = Host(m_globals)) {
        // The host is given the current position and returns the one to read on from, so the
        // handler starts where the plug-ins leave the reader.
        const std::uint16_t saved = reader.GetPosition();
        reader.SetPosition(host->CallMessageCallbacks(reader, saved));
    }
    const std::uint16_t code = reader.GetCode();
    for (const MessageHandler& handler : kMessageHandlers) {
        if (handler.Code == code) {
            (this->*handler.Handle)(reader);
            return;
        }
    }
}

void CaBroadcast::OnGroupAnnounce(CTagValueReader& reader)
{
    if (!m_globals.Broadcast().Endpoints().MulticastGroup().empty()) {
        return;  // once known, the group is kept for the process's life
    }
    std::string group;
    // Reads to the end of the message; if the group tag comes more than once, the last readable
    // one counts.
    while (reader.NextTag()) {
        if (reader.GetTag() == Tag::MulticastGroup) {
            reader.GetStdString(group);
        }
    }
    if (group.empty()) {
        return;
    }
    // The group is stored before the thread starts, the same order as in InitializeBroadCast.
    m_globals.Broadcast().Endpoints().SetMulticastGroup(group);
    StartUdpThread("CaBroadcast::OnMessage");
}

void CaBroadcast::OnGatewayStatus(CTagValueReader& reader)
{
    std::int32_t stateValue = 0;
    bool hasState = false;
    std::string ctclId, exchange, unused;
    while (reader.NextTag()) {
        switch (reader.GetTag()) {
        case Tag::GatewayState:
            // The tag alone is not enough: a value that cannot be read leaves the state unknown,
            // which counts as closed below.
            hasState = reader.Get(Tag::GatewayState, stateValue);
            break;
        case Tag::UserID:
            reader.GetStdString(ctclId);
            break;
        case Tag::Exchange:
            reader.GetStdString(exchange);
            break;
        default:
            break;
        }
    }
    // Anything other than a readable open value, a missing tag included, is taken as closed.
    const int state = hasState && stateValue == kGatewayOpen ? kGatewayOpen : kGatewayClose;
    // Exchange stores the new state and hands back the old one, which decides below whether the
    // user is notified. The segment table is keyed by the shortened exchange text, the gateway
    // table by the whole one.
    const int previous = m_globals.BroadcastSegmentStates().Exchange(VRK::Util::TextAfterColonCopy(exchange), state);
    m_globals.BroadcastGatewayStates().Exchange(exchange, state);

    const char* stateName = VRK::Base::SessionStateName(state);
    std::string notice = "Broadcast Status: ";
    notice += stateName ? stateName : "";
    notice += ", Exchange: " + exchange + ", CTCLID: " + ctclId + "\n" + NoticeTime();
    auto* frame = m_globals.MainFrame();
    // A repeated status raises no second notification, but it is still logged and still posted to
    // the main frame.
    if (state != previous) {
        PostSessionNotification(frame, state >= 2 && state <= 5 ? "Exchange Login" : exchange, notice);
    }
    const std::u16string wideNotice = VRK::Util::Utf8ToUtf16(notice);
    CVRKLogBin::Instance().WriteFormat("CW", "GatewayState", wideNotice.c_str());
    if (frame != nullptr) {
        frame->PostMessage(WM_BROADCAST_GATEWAY_STATE, 0, 0);
    }
}

// The common end of both roads to a watch: whole records from CacheDepth and the field-by-field
// updates of OnWatchMessage.
void CaBroadcast::StoreWatch(const BroadCastRecord& watch)
{
    if (m_globals.RestartPending()) {
        return;
    }
    m_globals.Feed().WatchQueue().Push(watch);
    m_globals.Feed().WatchCache().Store(watch.Key, watch);
    // Newer than what the datagrams last brought of the contract: the watch's pull answers it.
    m_globals.Feed().DepthQueue().MarkFollowedStale(watch.Key);
}

void CaBroadcast::QueueDepth(const BroadCastRecord& record)
{
    if (m_globals.RestartPending()) {
        return;
    }
    // Queued before the host is told, so a plug-in that looks in the queue during the call finds
    // this record there.
    m_globals.Feed().DepthQueue().Push(record);
    if (IPluginDispatch* host = Host(m_globals)) {
        host->DispatchBroadCastRecord(&record.Key);
    }
}

// Looks up who wants the record, so the caller must hold m_subscriptionLock for HasSubscription.
void CaBroadcast::CacheDepth(const BroadCastRecord& record)
{
    CacheDepth(record, HasSubscription(kSubscribeDepth, record.Key), m_globals.Feed().WatchCallbacks().Contains(record.Key));
}

// For callers that already know both answers. The two are independent: a contract with both a
// depth subscription and a watch callback is stored twice, once for each reader.
void CaBroadcast::CacheDepth(const BroadCastRecord& record, bool depthSubscribed, bool watched)
{
    if (depthSubscribed) {
        m_globals.Feed().DepthCache().Store(record.Key, record);
    }
    if (watched) {
        StoreWatch(record);
    }
}

void CaBroadcast::OnDepthMessage(CTagValueReader& reader)
{
    BroadCastRecord record;
    while (reader.NextTag()) {
        // One message may carry several records, each in a data tag of its own. An unreadable one
        // is skipped and the rest are still taken.
        if (reader.GetTag() != Tag::Data || !ReadRecordValue(reader, record)) {
            continue;
        }
        // Runs before the lock is taken, because it calls into plug-ins, and AddBroadCastRequest
        // needs that same lock.
        QueueDepth(record);
        {
            // Covers both the subscription test and the store, so a removal on another thread
            // cannot fall between them.
            std::lock_guard guard(m_subscriptionLock);
            CacheDepth(record);
        }
        // Only this road feeds the RTD server: its outside clients are sent what the session's
        // own subscriptions bring over TCP, and datagrams are not forwarded.
        if (m_globals.Broadcast().RtdEnabled()) {
            if (IRtdRecordSink* rtd = m_globals.Broadcast().RtdSink()) {
                rtd->PushRecord(record);
            }
        }
    }
}

// Builds a record from single fields on top of the last known one. If that has LTP 100 and volume
// 500 and the message brings only volume 510, the stored watch has LTP 100 and volume 510.
void CaBroadcast::OnWatchMessage(CTagValueReader& reader)
{
    BroadCastRecord w;
    std::memset(&w, 0, sizeof w);
    while (reader.NextTag()) {
        switch (reader.GetTag()) {
        case Tag::Exchange:
            ReadKeyText(reader, w.Key.Exchange);
            break;
        case Tag::SecurityID:
            // The lookup below uses the whole key and fills the whole record, so the exchange has
            // to be read by now, and a price read earlier would be overwritten.
            ReadKeyText(reader, w.Key.SecurityID);
            // The server sends the key first: later tags update the last known values.
            m_globals.Feed().WatchQueue().CopyLatest(ContractKey(w.Key), w);
            break;
        case Tag::UpdateTime:
            w.UpdateTime = Low32Or(reader, w.UpdateTime);
            break;
        case Tag::BuyQuantity:
            // A watch message carries a single bid and ask, which go to the first level; deeper
            // levels are not touched here.
            w.Bid[0].Qty = ValueOr(reader, w.Bid[0].Qty);
            break;
        case Tag::BuyAmount:
            w.Bid[0].Price = ValueOr(reader, w.Bid[0].Price);
            break;
        case Tag::SellQuantity:
            w.Ask[0].Qty = ValueOr(reader, w.Ask[0].Qty);
            break;
        case Tag::SellAmount:
            w.Ask[0].Price = ValueOr(reader, w.Ask[0].Price);
            break;
        case Tag::Volume:
            w.Volume = ValueOr(reader, w.Volume);
            break;
        case Tag::LastTradedPrice:
            w.LTP = ValueOr(reader, w.LTP);
            break;
        case Tag::LastTradedQuantity:
            w.LTQty = ValueOr(reader, w.LTQty);
            break;
        case Tag::LastTradeTime:
            w.TradedTime = Low32Or(reader, w.TradedTime);
            break;
        case Tag::AverageTradedPrice:
            w.ATP = ValueOr(reader, w.ATP);
            break;
        case Tag::OpenPrice:
            w.Open = ValueOr(reader, w.Open);
            break;
        case Tag::HighPrice:
            w.High = ValueOr(reader, w.High);
            break;
        case Tag::LowPrice:
            w.Low = ValueOr(reader, w.Low);
            break;
        case Tag::ClosePrice:
            w.Close = ValueOr(reader, w.Close);
            break;
        case Tag::OpenInterest:
            w.OpenInt = ValueOr(reader, w.OpenInt);
            break;
        case Tag::TradedValue:
            w.Value = ValueOr(reader, w.Value);
            break;
        // The record is stored only here, so a group without its end tag leaves no trace.
        case Tag::GroupEnd:
            StoreWatch(w);
            break;
        default:
            break;
        }
    }
}

void CaBroadcast::OnIndexMessage(CTagValueReader& reader)
{
    IndexRecord record;
    while (reader.NextTag()) {
        // Index records go to their queue alone, with no look at the subscriptions and no call to
        // the plug-ins.
        if (reader.GetTag() == Tag::Data && ReadRecordValue(reader, record)) {
            m_globals.Feed().IndexQueue().Push(record);
        }
    }
}

void CaBroadcast::OnEventMessage(CTagValueReader& reader)
{
    BroadCastEventRecord event;
    std::memset(&event, 0, sizeof event);
    ContractKey key;
    std::memset(&key, 0, sizeof key);
    while (reader.NextTag()) {
        switch (reader.GetTag()) {
        case Tag::Side:
            event.Side = ValueOr(reader, event.Side);
            break;
        case Tag::Field5044:
            event.Flag5044 = ValueOr(reader, event.Flag5044);
            break;
        case Tag::OrderQuantity:
            event.Quantity = ValueOr(reader, event.Quantity);
            break;
        case Tag::Price:
            event.Price = ValueOr(reader, event.Price);
            break;
        case Tag::Exchange:
            ReadKeyText(reader, key.Exchange);
            break;
        case Tag::SecurityID:
            ReadKeyText(reader, key.SecurityID);
            break;
        case Tag::GroupEnd:
            // A group that lacks part of its key is dropped, as the plug-ins could not tell which
            // contract it belongs to.
            if (IsKeyComplete(key)) {
                // The event holds just the security ID; the exchange reaches the plug-ins through
                // the separate key. Both pointers lead to locals of this method and are good only
                // during the call.
                std::memcpy(event.SecurityID, key.SecurityID, kKeyFieldSize);
                if (IPluginDispatch* host = Host(m_globals)) {
                    host->DispatchEventRecord(&key, &event);
                }
            }
            break;
        default:
            break;
        }
    }
}

// Stores after the whole message is read, not at a group end, so one message gives at most one
// record. A value that was not sent stays 0.
void CaBroadcast::OnTerMessage(CTagValueReader& reader)
{
    TerRecord record;
    std::memset(&record, 0, sizeof record);
    while (reader.NextTag()) {
        switch (reader.GetTag()) {
        case Tag::Exchange:
            ReadKeyText(reader, record.Key.Exchange);
            break;
        case Tag::SecurityID:
            ReadKeyText(reader, record.Key.SecurityID);
            break;
        case Tag::TerValue1:
            record.Value40109 = ValueOr(reader, record.Value40109);
            break;
        case Tag::TerValue2:
            record.Value40110 = ValueOr(reader, record.Value40110);
            break;
        default:
            break;
        }
    }
    if (!IsKeyComplete(record.Key)) {
        return;
    }
    // The cache is filled before the queue, so whoever takes the record from the queue finds
    // values at least as new in the cache.
    m_globals.Feed().TerCache().Store(record.Key, TerValues{record.Value40109, record.Value40110});
    m_globals.Feed().TerQueue().Push(record);
}

// ---- snapshot ----------------------------------------------------------------------

bool CaBroadcast::SingleBroadCastRequest(BroadCastRecord& record)
{
    // The caller names the contract in the record it wants filled, so the key is copied before
    // anything can overwrite it.
    const ContractKey wanted = record.Key;
    // A contract subscribed for depth is usually answered from here, without a connect.
    if (m_globals.Feed().DepthCache().Copy(wanted, record)) {
        return true;
    }
    std::string host, port;
    {
        std::lock_guard guard(m_addressLock);
        host = m_connectHost;
        port = m_connectPort;
    }
    if (host.empty() || port.empty()) {
        const std::string address = m_globals.Broadcast().Endpoints().Address();
        const std::size_t colon = address.find(':');
        host = address.substr(0, colon);
        port = colon == std::string::npos ? "" : address.substr(colon + 1);
    }
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(static_cast<std::uint16_t>(std::atoi(port.c_str())));
    // Names are not resolved here. Only an IPv4 literal gets further, and an empty host ends here
    // as well.
    if (!IsIPv4Literal(host) || ::inet_pton(AF_INET, host.c_str(), &server.sin_addr) != 1) {
        return false;
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) {
        CVRKLogBin::Instance().WriteFormatEx("CIC", "CaBroadcast::SingleBroadCastRequest", __LINE__,
                                             "Socket Initialization: ( ", errno, " )");
        return false;
    }
    // Closes the socket on each of the returns below.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    auto toTimeval = [](std::chrono::milliseconds ms) {
        // Splits into whole seconds and microseconds: 2500 ms becomes 2 s and 500000 us.
        return timeval{static_cast<time_t>(ms.count() / 1000), static_cast<suseconds_t>((ms.count() % 1000) * 1000)};
    };
    // Set before the connect, because on Linux the send timeout limits that as well.
    const timeval sendTimeout = toTimeval(m_snapshotSendTimeout);
    const timeval receiveTimeout = toTimeval(m_snapshotReceiveTimeout);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sendTimeout, sizeof sendTimeout);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &receiveTimeout, sizeof receiveTimeout);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&server), sizeof server) != 0) {
        return false;
    }
    CTagValueMessage request(0);
    request.Add(Tag::MessageCode, kBcastSnapshotRequest);
    request.AddString(Tag::Exchange, wanted.Exchange, static_cast<std::uint16_t>(kKeyTextMax), false);
    request.AddString(Tag::SecurityID, wanted.SecurityID, static_cast<std::uint16_t>(kKeyTextMax), false);
    const std::uint8_t* data = request.GetData();
    const std::size_t size = request.GetSize();
    // A partly sent request counts as failed, since the server could not read it. MSG_NOSIGNAL
    // turns a closed line into an error return instead of a SIGPIPE that would end the process.
    if (::send(fd, data, size, MSG_NOSIGNAL) != static_cast<ssize_t>(size)) {
        return false;
    }

    // TCP keeps no message borders, so the reply object gathers the pieces until it can tell
    // whether the wanted contract is among them.
    CSnapshotReply reply(wanted);
    bool retried = false;
    for (;;) {
        if (reply.SpaceLeft() == 0) {
            return false;  // a frame larger than any message: not a broadcast server
        }
        const ssize_t n = ::recv(fd, reply.Space(), reply.SpaceLeft(), 0);
        // Zero means that the server closed the line, so no more can come and a retry would be
        // pointless.
        if (n == 0) {
            return false;
        }
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            // One repeat is allowed for the whole request, and an interrupted call does not use it
            // up. With a receive timeout of 3000 ms, a silent server is given up after about 6100
            // ms: two waits and the pause.
            if (retried) {
                return false;
            }
            retried = true;
            std::this_thread::sleep_for(kSnapshotRetryPause);
            continue;
        }
        switch (reply.Received(static_cast<std::size_t>(n))) {
        case CSnapshotReply::State::Found:
            record = reply.Record();
            return true;
        // Leaves only the switch; the loop then receives the next piece.
        case CSnapshotReply::State::Waiting:
            break;
        case CSnapshotReply::State::Absent:
        case CSnapshotReply::State::Overflow:
            return false;
        }
    }
}

}  // namespace VRK::Net
