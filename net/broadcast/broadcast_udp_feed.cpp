// The UDP feed of the broadcast client: decoding one datagram, and the thread that
// receives the feed and hands each record to the depth and index queues.

#include "net/broadcast/broadcast_udp_feed.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <lzo/lzo1x.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "base/crash_handler.h"
#include "base/log/vrk_log.h"
#include "base/log/vrk_log_bin.h"
#include "net/broadcast/broadcast_client.h"
#include "net/broadcast/feed_grants.h"
#include "net/broadcast/market_records.h"
#include "net/broadcast/plugin_record_dispatch.h"
#include "net/broadcast/session_hub.h"

namespace VRK::Net {

using VRK::Util::CVRKLog;
using VRK::Util::CVRKLogBin;

namespace {

constexpr std::size_t kHeaderSize = sizeof(BroadCastPacketHeader);
static_assert(sizeof(BroadCastRecord) <= kDecodedScratchBytes && sizeof(IndexRecord) <= kDecodedScratchBytes);
constexpr int kUdpBatch = kUdpReceiveBatch;
// Quote records handed on together at most (one hold of each lock for the run).
constexpr std::size_t kUdpRunMax = 64;
constexpr std::chrono::milliseconds kUdpWakeInterval{200};

// A key text as logged: keys come from datagrams, and nothing says their texts end inside
// their fields, so at most 48 characters are read.
std::string KeyText(const char (&field)[kKeyFieldSize]) { return std::string(KeyField(field).substr(0, kKeyTextMax)); }

// The entry of a TCP subscription dropped by the contract's first UDP arrival.
void LogUdpDrop(const char* what, const ContractKey& key)
{
    CVRKLogBin::Instance().WriteFormat("CCCC", what, KeyText(key.Exchange).c_str(),
                                       " Security: ", KeyText(key.SecurityID).c_str());
}

// Joins the feed's group when it is a multicast address, on the binding address or else
// on every IPv4 interface; a unicast feed address needs nothing beyond the bind. False when
// the binding address cannot join (the feed thread ends then).
bool JoinMulticastGroup(int fd, const std::string& group, const std::string& binding)
{
    in_addr groupAddress{};
    if (::inet_pton(AF_INET, group.c_str(), &groupAddress) == 1 && IN_MULTICAST(ntohl(groupAddress.s_addr))) {
        ip_mreq request{};
        request.imr_multiaddr = groupAddress;
        if (!binding.empty()) {
            ::inet_pton(AF_INET, binding.c_str(), &request.imr_interface);
            if (::setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &request, sizeof request) != 0) {
                CVRKLogBin::Instance().WriteFormatEx("CI", "CaBroadcast::UDPConnect", __LINE__,
                                                     "Socket: setsockopt( IP_ADD_MEMBERSHIP ) : ", errno);
                return false;
            }
        } else {
            ifaddrs* list = nullptr;
            if (::getifaddrs(&list) == 0) {
                for (ifaddrs* it = list; it != nullptr; it = it->ifa_next) {
                    if (it->ifa_addr == nullptr || it->ifa_addr->sa_family != AF_INET) {
                        continue;
                    }
                    request.imr_interface = reinterpret_cast<const sockaddr_in*>(it->ifa_addr)->sin_addr;
                    if (::setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &request, sizeof request) != 0) {
                        CVRKLogBin::Instance().WriteFormatEx("CI", "joinMulticastGroup", __LINE__,
                                                             "Socket: setsockopt( IP_ADD_MEMBERSHIP ) : ", errno);
                    }
                }
                ::freeifaddrs(list);
            }
        }
    }
    return true;
}

// What the system granted the feed, said once for the process: every restart of the thread
// asks again and gets the same answer. refusal, forceRefusal: the errno of the real-time
// request and of the forced queue (0: granted).
void LogFeedGrants(const FeedGrants& grants, int refusal, int forceRefusal)
{
    static std::once_flag logged;
    std::call_once(logged, [&] {
        switch (grants.Priority) {
        case UdpThreadPriority::RealTime:
            CVRKLogBin::Instance().WriteFormatEx("Ci", "CaBroadcast::UDPConnect", __LINE__,
                                                 "UDP thread: real-time round-robin, priority ",
                                                 kUdpThreadRealTimePriority);
            break;
        case UdpThreadPriority::Nice:
            CVRKLogBin::Instance().WriteFormatEx("CICi", "CaBroadcast::UDPConnect", __LINE__,
                                                 "UDP thread: real-time refused ( ", refusal, " ), nice ",
                                                 kUdpThreadNice);
            break;
        case UdpThreadPriority::Normal:
            CVRKLogBin::Instance().WriteFormatEx("CIC", "CaBroadcast::UDPConnect", __LINE__,
                                                 "UDP thread: real-time refused ( ", refusal,
                                                 " ), raised nice refused, ordinary priority");
            break;
        }
        CVRKLogBin::Instance().WriteFormatEx("CICl", "CaBroadcast::UDPConnect", __LINE__,
                                             "UDP socket: forced receive queue refused ( ", forceRefusal,
                                             " ), receive queue bytes ", grants.ReceiveQueueBytes);
        const std::string risk = CFeedGrantsRules::RiskText(grants);
        if (!risk.empty()) {
            CVRKLogBin::Instance().WriteFormatEx("CC", "CaBroadcast::UDPConnect", __LINE__, risk.c_str(),
                                                 " (scripts/setup --feed-grants gives the program what it asks for)");
        }
    });
}

}  // namespace

// ---- datagrams ---------------------------------------------------------------------

DatagramResult DecodeDatagram(const std::uint8_t* datagram, std::size_t length, std::uint8_t* scratch,
                              const std::uint8_t*& record, std::size_t& recordLength)
{
    if (length < kHeaderSize || !HasPacketMagic(datagram, length)) {
        return DatagramResult::Ignored;
    }
    BroadCastPacketHeader header;
    std::memcpy(&header, datagram, kHeaderSize);
    std::size_t recordSize;
    if (header.Code == kCodeQuoteRecord) {
        recordSize = sizeof(BroadCastRecord);
    } else if (header.Code == kCodeIndexRecord) {
        recordSize = sizeof(IndexRecord);
    } else {
        return DatagramResult::Ignored;
    }
    if (header.Length < kHeaderSize || header.Length > length) {
        return DatagramResult::Dropped;
    }
    if (header.Flag != kPacketLzo) {
        if (header.Length != recordSize) {
            return DatagramResult::Dropped;
        }
        record = datagram;
        recordLength = recordSize;
        return DatagramResult::Used;
    }
    // Room for the record and no more: a stream that would write past it is refused by the
    // decompressor, as one that ends anywhere but there is refused below, and the receive
    // thread's scratches are then only a record apart.
    lzo_uint outLength = recordSize - kHeaderSize;
    const int rc = ::lzo1x_decompress_safe(datagram + kHeaderSize, header.Length - kHeaderSize, scratch + kHeaderSize,
                                           &outLength, nullptr);
    if (rc != LZO_E_OK || outLength != recordSize - kHeaderSize) {
        return DatagramResult::Dropped;
    }
    header.Flag = kPacketPlain;
    header.Length = static_cast<std::uint16_t>(kHeaderSize + outLength);
    std::memcpy(scratch, &header, kHeaderSize);
    record = scratch;
    recordLength = recordSize;
    return DatagramResult::Used;
}

// ---- UDP feed ----------------------------------------------------------------------

UdpThreadPriority RaiseUdpThreadPriority(int& refusal)
{
    refusal = 0;
    sched_param param{};
    param.sched_priority = kUdpThreadRealTimePriority;
    // Reset on fork: threads or processes this thread starts (a log's writer started on its
    // first use here, a plug-in's helper) begin at ordinary priority rather than inherit it.
    if (::sched_setscheduler(static_cast<pid_t>(::gettid()), SCHED_RR | SCHED_RESET_ON_FORK, &param) == 0) {
        return UdpThreadPriority::RealTime;
    }
    refusal = errno;
    if (::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kUdpThreadNice) == 0) {
        return UdpThreadPriority::Nice;
    }
    return UdpThreadPriority::Normal;
}

void CaBroadcast::StartUdpThread(const char* caller)
{
    std::lock_guard guard(m_udpThreadLock);
    if (m_udpThread.joinable()) {
        m_udpRunning = false;
        {
            std::lock_guard socketGuard(m_udpLock);
            if (m_udpSocket >= 0) {
                ::shutdown(m_udpSocket, SHUT_RDWR);
            }
        }
        m_udpThread.join();
    }
    m_udpRunning = true;
    try {
        m_udpThread = std::thread(&CaBroadcast::UDPConnect, this);
    } catch (const std::system_error& e) {
        m_udpRunning = false;
        CVRKLog::Log("Failed to start UDP Connect thread", e.code().value(), caller, __LINE__);
    }
}

void CaBroadcast::StopUdpThread()
{
    std::lock_guard guard(m_udpThreadLock);
    m_udpRunning = false;
    {
        std::lock_guard socketGuard(m_udpLock);
        if (m_udpSocket >= 0) {
            ::shutdown(m_udpSocket, SHUT_RDWR);
        }
    }
    if (m_udpThread.joinable()) {
        m_udpThread.join();
    }
}

void CaBroadcast::UDPConnect()
{
    // Fatal signals run on a stack of each thread's own: without it a stack overflow here
    // would end the process without a dump.
    VRK::Base::CVRKExceptionHandler::SetThreadExceptionHandlers();
    ::pthread_setname_np(::pthread_self(), kUdpThreadName);
    int refusal = 0;
    const UdpThreadPriority priority = RaiseUdpThreadPriority(refusal);
    if (const int rc = ::lzo_init(); rc != LZO_E_OK) {
        CVRKLogBin::Instance().WriteFormatEx("CIC", "CaBroadcast::UDPConnect", __LINE__, "lzo_init failed error (", rc,
                                             " )");
    }
    const std::string groupText = m_globals.Broadcast().Endpoints().MulticastGroup();
    const std::size_t firstColon = groupText.find(':');
    const std::size_t lastColon = groupText.rfind(':');
    const std::string group = groupText.substr(0, firstColon);
    const int port = lastColon == std::string::npos ? 0 : std::atoi(groupText.c_str() + lastColon + 1);
    const std::string binding = m_globals.Broadcast().Endpoints().BindingAddress();

    // Before the feed's group is joined: the queue's memory for the feed's contracts is
    // faulted in while no datagram waits, not on the first burst's receive path.
    m_globals.Feed().DepthQueue().ReadyForFeed();

    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (fd < 0) {
        CVRKLogBin::Instance().WriteFormatEx("CIC", "CaBroadcast::UDPConnect", __LINE__, "Socket Initialization: ( ",
                                             errno, " )");
        m_udpRunning = false;
        return;
    }
    auto endThread = [&] {
        std::lock_guard guard(m_udpLock);
        ::close(fd);
        m_udpSocket = -1;
        m_udpPort = 0;
        m_udpRunning = false;
    };
    {
        std::lock_guard guard(m_udpLock);
        m_udpSocket = fd;
    }
    if (!m_udpRunning) {  // stopped while starting
        endThread();
        return;
    }
    const int one = 1;
    if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0) {
        CVRKLogBin::Instance().WriteFormatEx("CI", "CaBroadcast::UDPConnect", __LINE__,
                                             "Socket: setsockopt( SO_REUSEADDR ) : ", errno);
        endThread();
        return;
    }
    const int bufferBytes = kUdpReceiveBufferBytes;
    FeedGrants grants;
    grants.Priority = priority;
    grants.QueueForced = ::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &bufferBytes, sizeof bufferBytes) == 0;
    const int forceRefusal = grants.QueueForced ? 0 : errno;
    if (!grants.QueueForced) {
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bufferBytes, sizeof bufferBytes);
    }
    int queueBytes = 0;
    socklen_t queueLength = sizeof queueBytes;
    if (::getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &queueBytes, &queueLength) == 0) {
        grants.ReceiveQueueBytes = queueBytes;
    }
    m_globals.Broadcast().Link().SetGrants(grants);
    LogFeedGrants(grants, refusal, forceRefusal);
    timeval wake{0, static_cast<suseconds_t>(kUdpWakeInterval.count() * 1000)};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wake, sizeof wake);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    local.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        CVRKLogBin::Instance().WriteFormatEx("CI", "CaBroadcast::UDPConnect", __LINE__, "Socket bind Error: ", errno);
        endThread();
        return;
    }
    socklen_t localLength = sizeof local;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength);
    m_udpPort = ntohs(local.sin_port);

    if (!JoinMulticastGroup(fd, group, binding)) {
        endThread();
        return;
    }
    CVRKLogBin::Instance().WriteFormat("CCCiCCC", "MCastGroup: ", group.c_str(), ", MCastPort: ", port,
                                       ", Binding Address: ", binding.c_str(), " ");

    // One batch receive fills several datagram buffers per system call; the batch's records
    // are decoded (each compressed one into a scratch of its own) and then handed on
    // together, without allocation. The scratches are a record apart, among the loop's other
    // locals on the stack: a batch's decoded records fill 6 KB rather than 33 KB.
    constexpr std::size_t kScratchBytes = kDecodedScratchBytes;
    std::vector<std::uint8_t> buffers(static_cast<std::size_t>(kUdpBatch) * kUdpDatagramMax);
    alignas(64) std::uint8_t scratches[static_cast<std::size_t>(kUdpBatch) * kScratchBytes];
    mmsghdr messages[kUdpBatch];
    iovec vectors[kUdpBatch];
    const std::uint8_t* records[kUdpBatch];
    std::size_t recordLengths[kUdpBatch];
    while (m_udpRunning) {
        for (int i = 0; i < kUdpBatch; ++i) {
            vectors[i].iov_base = buffers.data() + static_cast<std::size_t>(i) * kUdpDatagramMax;
            vectors[i].iov_len = kUdpDatagramMax;
            messages[i].msg_hdr = msghdr{};
            messages[i].msg_hdr.msg_iov = &vectors[i];
            messages[i].msg_hdr.msg_iovlen = 1;
        }
        const int count = ::recvmmsg(fd, messages, kUdpBatch, MSG_WAITFORONE, nullptr);
        if (count < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) {
                continue;
            }
            break;
        }
        if (count == 0 && !m_udpRunning) {
            break;  // shut down
        }
        std::size_t used = 0;
        std::size_t bytes = 0;
        std::uint64_t dropped = 0;
        for (int i = 0; i < count; ++i) {
            const std::size_t length = messages[i].msg_len;
            if (length == 0) {
                continue;
            }
            bytes += length;
            std::uint8_t* scratch = scratches + static_cast<std::size_t>(i) * kScratchBytes;
            switch (DecodeDatagram(static_cast<const std::uint8_t*>(vectors[i].iov_base), length, scratch,
                                   records[used], recordLengths[used])) {
            case DatagramResult::Used:
                ++used;
                break;
            case DatagramResult::Dropped:
                ++dropped;
                break;
            case DatagramResult::Ignored:
                break;
            }
        }
        if (bytes != 0) {
            m_globals.Broadcast().Link().AddUdpBytes(bytes);
        }
        if (dropped != 0) {
            m_globals.Broadcast().Link().AddUdpDropped(dropped);
        }
        // DecodeDatagram has checked each record's header already.
        OnUdpRecords<false>(records, recordLengths, used);
    }
    endThread();
}

void CaBroadcast::OnUdpPacket(const std::uint8_t* packet, std::size_t length)
{
    OnUdpRecords<true>(&packet, &length, 1);
}

void CaBroadcast::OnUdpPackets(const std::uint8_t* const* packets, const std::size_t* lengths, std::size_t count)
{
    OnUdpRecords<true>(packets, lengths, count);
}

template <bool kCheckHeader>
void CaBroadcast::OnUdpRecords(const std::uint8_t* const* packets, const std::size_t* lengths, std::size_t count)
{
    // Quote records gather into runs; an index record first hands on the run before it.
    const BroadCastRecord* run[kUdpRunMax];
    std::size_t inRun = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* packet = packets[i];
        const std::size_t length = lengths[i];
        if (kCheckHeader && (length < kHeaderSize || !HasPacketMagic(packet, length))) {
            continue;
        }
        m_globals.Broadcast().Link().MarkUdpActive();
        BroadCastPacketHeader header;
        std::memcpy(&header, packet, kHeaderSize);
        if (header.Code == kCodeQuoteRecord && length >= sizeof(BroadCastRecord)) {
            // The record is read in place: the packed layout has no alignment needs.
            run[inRun++] = reinterpret_cast<const BroadCastRecord*>(packet);
            if (inRun == kUdpRunMax) {
                OnUdpQuotes(run, inRun);
                inRun = 0;
            }
        } else if (header.Code == kCodeIndexRecord && length >= sizeof(IndexRecord)) {
            OnUdpQuotes(run, inRun);
            inRun = 0;
            const auto& record = *reinterpret_cast<const IndexRecord*>(packet);
            bool indexDropped = false;
            {
                std::lock_guard guard(m_subscriptionLock);
                if (m_droppedIndex.insert(record.Key).second) {
                    indexDropped = true;
                    SendKeyRequest(kBcastIndex, record.Key, 1, -1);
                }
            }
            if (indexDropped) {
                LogUdpDrop("UDP recv Send Index RemoveBcastRequest:Exchange: ", record.Key);
            }
            m_globals.Feed().IndexQueue().Push(record);
        }
    }
    OnUdpQuotes(run, inRun);
}

void CaBroadcast::OnUdpQuotes(const BroadCastRecord* const* records, std::size_t count)
{
    if (count == 0) {
        return;
    }
    // Each key is hashed once for the run: the depth queue and the watch callbacks' registry
    // index keys by the same hash.
    std::size_t hashes[kUdpRunMax];
    const ContractKey* keys[kUdpRunMax];
    for (std::size_t i = 0; i < count; ++i) {
        keys[i] = &records[i]->Key;
        hashes[i] = ContractKeyHash{}(*keys[i]);
    }
    // Read before the push and the pass: a subscription made after this moves the stamp, so
    // that nothing the pass below settles outlives a change it did not see.
    const std::uint32_t stamp = PassStamp();
    // As QueueDepth for each, with one hold of the queue's lock for the run. The queue's slot
    // of a contract is the feed's one copy of its latest record: a watched contract's record
    // waits for the watch there too (followed), and each slot says whether its contract was
    // settled at this stamp, so that the pass below looks up only the others.
    bool unsettled[kUdpRunMax];
    const bool pushed = !m_globals.RestartPending();
    if (pushed) {
        m_globals.Feed().DepthQueue().PushEachFollowing(records, hashes, count, stamp, unsettled);
        if (IPluginDispatch* host = m_globals.PluginHost()) {
            host->DispatchBroadCastRecords(keys, hashes, count);
        }
    }
    // While no contract has a depth or watch subscription and no plug-in has registered a
    // watch callback, the pass below finds nothing to cache or drop: it is not made. A
    // subscription made meanwhile is found by its contract's next record, as it would be had
    // it come a moment later.
    if (!m_depthOrWatchSubscribed.load(std::memory_order_acquire) && !m_globals.Feed().WatchCallbacks().AnyKey()) {
        return;
    }
    // The records whose contracts the pass looks up: with the feed's steady contracts settled,
    // those whose subscriptions changed since, new ones and those with a depth subscription
    // (cached with every record).
    const BroadCastRecord* passed[kUdpRunMax];
    const ContractKey* passedKeys[kUdpRunMax];
    std::size_t passedHashes[kUdpRunMax];
    std::size_t inPass = 0;
    for (std::size_t i = 0; i < count; ++i) {
        // Stamp 0 would find every never-settled slot settled: then all are passed.
        if (pushed && stamp != 0 && !unsettled[i])
            continue;
        passed[inPass] = records[i];
        passedKeys[inPass] = keys[i];
        passedHashes[inPass++] = hashes[i];
    }
    if (inPass == 0) {
        return;
    }
    // Which records' TCP subscriptions were dropped: bit 0 depth, bit 1 watch.
    std::uint8_t drops[kUdpRunMax];
    bool anyDrop = false;
    {
        std::lock_guard guard(m_subscriptionLock);
        // As CacheDepth for each, with each contract's subscriptions found in one look-up of
        // the pass table, the watch callbacks' registry asked under one hold of its lock, and
        // the records to keep gathered and then stored with one hold of the depth cache's lock.
        // A watched contract's record is not copied for the watch: its contract is followed in
        // the depth queue, whose slot holds the record already.
        bool watched[kUdpRunMax];
        m_globals.Feed().WatchCallbacks().ContainsEach(passedKeys, passedHashes, inPass, watched);
        const BroadCastRecord* depthKept[kUdpRunMax];
        std::size_t depthHashes[kUdpRunMax];
        std::size_t depthCount = 0;
        bool settle[kUdpRunMax];
        bool anySettle = false;
        m_passTable.PrefetchEach(passedHashes, inPass);
        for (std::size_t i = 0; i < inPass; ++i) {
            const BroadCastRecord& record = *passed[i];
            std::uint8_t drop = 0;
            CUdpPassTable::Entry* entry = m_passTable.Find(record.Key, passedHashes[i]);
            const bool depthSubscribed = entry != nullptr && entry->Depth;
            // A contract the datagrams bring needs its TCP subscription no longer.
            if (depthSubscribed && !entry->DepthDropped) {
                entry->DepthDropped = true;
                drop |= 1;
                SendKeyRequest(kBcastDepthRemove, record.Key, 1, -1);
            }
            if (entry != nullptr && entry->Watch && !entry->WatchDropped) {
                entry->WatchDropped = true;
                drop |= 2;
                SendKeyRequest(kBcastWatch, record.Key, 1, -1);
            }
            if (depthSubscribed) {
                depthKept[depthCount] = &record;
                depthHashes[depthCount++] = passedHashes[i];
            }
            // Nothing is left to drop now; only a depth subscription needs every record.
            settle[i] = pushed && stamp != 0 && !depthSubscribed;
            watched[i] = pushed && watched[i];
            anySettle = anySettle || settle[i] || watched[i];
            drops[i] = drop;
            anyDrop = anyDrop || drop != 0;
        }
        // Most contracts of the feed are neither: then nothing is locked here.
        if (depthCount != 0)
            m_globals.Feed().DepthCache().StoreEach(depthKept, depthHashes, depthCount);
        if (anySettle)
            m_globals.Feed().DepthQueue().SettleEach(passedKeys, passedHashes, inPass, stamp, watched, settle);
    }
    // Logged outside the subscription lock: the log's forwarding callback reaches the
    // plug-ins, which may subscribe.
    for (std::size_t i = 0; anyDrop && i < inPass; ++i) {
        if (drops[i] & 1) {
            LogUdpDrop("UDP recv Send RemoveBcastRequest:Exchange: ", passed[i]->Key);
        }
        if (drops[i] & 2) {
            LogUdpDrop("UDP recv Send Watch RemoveBcastRequest:Exchange: ", passed[i]->Key);
        }
    }
}

}  // namespace VRK::Net
