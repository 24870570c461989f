#pragma once
// The download sequence of an access-server session: after the server's hello (code 10)
// the session walks its MessageSequence, one request outstanding at a time, the awaited
// response moving it on. On the way it logs in, keeps the server's clock offset, loads
// and updates the reference data of every permitted exchange on threads of its own, has
// the plug-ins loaded, and at the end subscribes every exchange and tells the main frame
// that the log-in is complete. The login reply (net/access/login_reply.h), the master times, the
// holiday calendar and the plug-in files (net/access/master_times.cpp, net/access/holiday_calendar.h,
// net/access/plugin_files.h) are members of the same per-session object.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "base/app_globals.h"
#include "base/vrk_thread.h"
#include "net/access/access_dispatch.h"
#include "net/access/access_globals.h"
#include "net/access/message_catalog.h"
#include "net/access/startup_progress_sink.h"

namespace VRK::Base {
class CTagValueMessage;
class CTagValueReader;
}  // namespace VRK::Base
namespace VRK::KORV {
class IManualTradeStore;
class INetPositionEngine;
class LoginInfo;
}  // namespace VRK::KORV
namespace VRK::Platform {
class IMessageTarget;
}

namespace VRK::Net {

class CaClient;
class CSessionHandlers;
class HolidayCalendar;
class ISequenceServices;
class ISessionEventLog;
class SecondFactorAnswers;
class ServerTable;
class SessionTables;
class UserContractStore;
class UserExchangePermissionStore;
class UserMasterStore;
struct DownloadStores;
struct LoginState;
class SessionHub;

// Request code -> response code of the requests the sequence sends: an entry of the
// sequence goes out only when its request code is here.
// Thread: any; m_lock guards the map.
class AwaitedResponses {
public:
    AwaitedResponses() { Reset(); }
    // The thirteen pairs every session starts with.
    void Reset();
    void Add(MessageCode request, MessageCode response);
    void Remove(MessageCode request);
    bool Contains(MessageCode request) const;
    std::map<MessageCode, MessageCode> Copy() const;

private:
    mutable std::mutex m_lock;
    std::map<MessageCode, MessageCode> m_pairs;
};

// The application settings the sequence reads.
struct SequenceSettings {
    // "Password Retain", read at each accepted log-in: the user may switch it in the run, and
    // the settings file is read after the session is built. Unset: off.
    std::function<bool()> PasswordRetain;
    bool EnableOrderPlace = false;  // "Enable Order Place" with "Port"
    int OrderPort = 0;
    bool EnableRtd = false;  // "Enable RTD" with "RTDPort"
    int RtdPort = 0;
    // config.ini's [COMMON] switches as the program read them at start-up: the heart-beat
    // switch, the local port range and the log-in's second client value.
    VRK::KORV::CommonSettings Common;
    AccessSettings Access;  // "SSL" and "SSLCAFile"
};

// Everything the sequence reaches besides its session. Nothing defaults to a process-wide
// object: the composition root fills in every table, store and seam, tests their own, and a
// table left out fails at its first use.
struct SequenceContext {
    VRK::Platform::IMessageTarget* Owner = nullptr;        // null: the main frame of SessionHub
    IStartupProgressSink* StartupPage = nullptr;            // the start-up page's steps
    ISequenceServices* Services = nullptr;                 // null: nothing is done
    VRK::KORV::INetPositionEngine* Positions = nullptr;    // null: no positions engine
    VRK::KORV::IManualTradeStore* ManualTrades = nullptr;  // loaded at the closing prices
    ISessionEventLog* EventLog = nullptr;                  // the binary log's typed entries
    SessionTables* Tables = nullptr;
    SessionHub* Net = nullptr;
    UserExchangePermissionStore* Permissions = nullptr;  // the session handlers' tables
    UserMasterStore* UserMasters = nullptr;
    UserContractStore* ContractRules = nullptr;
    VRK::KORV::LoginInfo* Login = nullptr;
    std::atomic<std::int32_t>* UserType = nullptr;
    DownloadStores* Stores = nullptr;
    ServerTable* Servers = nullptr;
    LoginState* Flags = nullptr;
    AwaitedResponses* Awaited = nullptr;
    HolidayCalendar* Holidays = nullptr;
    SecondFactorAnswers* Answers = nullptr;  // null: no answer goes with 210 or 202
    std::string ConfigIniPath;               // empty: the settings folder's config.ini
    std::string PluginFolder;                // empty: "Plugin" under the application folder
    SequenceSettings Settings;
    std::int32_t ClientValue = 3;  // tag 20005 of the log-in requests
    // Nanoseconds since 1970 of the local clock less the local UTC offset.
    std::function<std::int64_t()> NowNanoseconds;
    // Starts the broadcast client, or has the running one connect again (unset: the
    // broadcast owner of Net).
    std::function<void(const std::string& address)> StartBroadcast;

    SequenceContext();
};

// Kinds of per-exchange download.
enum class DownloadKind { Master, SymbolInfo, Volatility };

// The request codes of the download sequence, in the order they are walked.
std::span<const MessageCode> DownloadSequenceCodes();

// Thread: the walk and every handler run on the session's work-pool thread; the load
// threads send their first requests; the UI thread may queue the plug-in update request.
// m_lock guards the download maps, the time maps, the thread table and the texts; the
// cursor and the flags are atomics or touched by the work-pool thread alone.
class CDownloadSequence final : public IDownloadSequence {
public:
    explicit CDownloadSequence(CaClient& session, SequenceContext context = {});
    ~CDownloadSequence() override;
    CDownloadSequence(const CDownloadSequence&) = delete;
    CDownloadSequence& operator=(const CDownloadSequence&) = delete;

    SequenceContext& Context() { return m_ctx; }
    // Replaces the context (before the session connects); the handlers follow it.
    void Configure(SequenceContext context);
    // The session handlers of 144, 203 and 277 (and of the dispatch's other codes).
    CSessionHandlers& Handlers() { return *m_handlers; }
    // Where requests go (default: the session's Send); tests record them instead.
    using Sender = std::function<bool(VRK::Base::CTagValueMessage&)>;
    void SetSender(Sender sender);
    // Runs at each accepted login, after the session's own tables were emptied (the
    // dispatch empties its session trade set here).
    void SetLoginAcceptedHook(std::function<void()> hook);

    // ---- the walk
    void InitializeMessageSequence();
    void OnConnectStatus(VRK::Base::CTagValueReader& reader) override;  // 10
    void SendNextSequenceRequest() override;
    void ReportMissingMessageCode(MessageCode code, VRK::Base::CTagValueReader& reader, bool taken) override;
    bool CursorEntry(MessageSequenceEntry& entry) const override;
    void StepCursorBack() override;
    void RemoveAwaitedResponse(MessageCode requestCode) override;
    void ClearPendingPreLoginText() override;
    // 17 naming 8127: when every pending exchange has answered so, the full request 7000.
    void OnMasterNotImplemented() override;
    bool OnResponse(MessageCode code, VRK::Base::CTagValueReader& reader);
    void SendDownloadRequest(MessageCode requestCode, VRK::Base::CTagValueMessage& message);
    void AddPluginMessageCodes();
    // The session's flags that the order and trade handlers read.
    SessionFlags& Flags() { return m_flags; }

    // ---- the login reply (net/access/login_reply.cpp)
    // True when the log-in was accepted.
    bool OnLoginResponse(VRK::Base::CTagValueReader& reader);
    // The text of the forgotten-password flow sent instead of the password (55136): the
    // session's one pending pre-login text, set on the UI thread and read by the walk.
    void SetPendingPreLoginText(std::string text);
    std::string PendingPreLoginText() const;

    // ---- time synchronisation
    void OnSystemTime(VRK::Base::CTagValueReader& reader);  // 376

    // ---- per-exchange downloads (net/access/load_threads.cpp)
    void StartMasterLoadThreads();
    void StartSymbolInfoLoadThreads();
    void StartOptVolatilityLoadThreads();
    void SendMasterRequest(bool done, const std::string& exchange, MessageCode requestCode);
    void SendSymbolInfoRequest(bool done, const std::string& exchange);
    void SendOptVolatilityRequest(bool done, const std::string& exchange);
    void OnMasterDownloadStep(MessageCode code, VRK::Base::CTagValueReader& reader) override;
    void OnSymbolInfoDownloadStep(VRK::Base::CTagValueReader& reader) override;
    void OnOptVolatilityDownloadStep(VRK::Base::CTagValueReader& reader) override;
    // Waits until every load thread started so far has ended (tests, shut-down).
    void JoinLoadThreads();

    // ---- master times and the underlying master (net/access/master_times.cpp)
    void OnMasterTime(VRK::Base::CTagValueReader& reader) override;      // 60046
    void OnSymbolInfoTime(VRK::Base::CTagValueReader& reader) override;  // 60073
    void OnVolatilityTime(VRK::Base::CTagValueReader& reader) override;  // 60091
    void OnHoliday(VRK::Base::CTagValueReader& reader) override;         // 60080
    void SendUnderlyingMasterRequest(std::int64_t serverStamp);

    // ---- plug-in files and updates (net/access/plugin_files.cpp)
    void OnPluginFile(VRK::Base::CTagValueReader& reader) override;  // 6003
    void SetDllUpdateList(const std::string& text);
    std::string GetServerDllVersion(const std::string& dllName) const;
    void SetPluginServerList(std::map<std::string, std::string> versions);
    bool IsPluginChecksumCurrent(const std::string& dllName, const std::uint8_t checksum[16]);
    // The server's plug-in list (9214): versions and check sums kept, handed to the services.
    void OnDllListResponse(VRK::Base::CTagValueReader& reader);

    // ---- what tests and the dispatch read
    const MessageSequence& Sequence() const { return m_sequence; }
    std::size_t Cursor() const { return m_cursor; }
    bool Ended() const { return m_ended; }
    std::int64_t ClockOffsetNanoseconds() const { return m_clockOffsetNs; }
    std::map<std::string, std::int32_t> DownloadStates(DownloadKind kind) const;
    bool IsDownloading(DownloadKind kind, const std::string& exchange) const;
    std::map<std::string, std::int64_t> ServerTimes(DownloadKind kind) const;
    std::map<std::string, std::int64_t> PreviousServerTimes() const;
    bool BatchFlag(DownloadKind kind) const;

private:
    struct PluginFileState;

    void SendEntry(const MessageSequenceEntry& entry);
    void EndSequence();
    bool OnDownloadTimes(DownloadKind kind);
    void StartLoadThreads(DownloadKind kind);
    bool IsFileLoading(DownloadKind kind, const std::string& exchange) const;
    void LoadThreadBody(DownloadKind kind, std::string exchange);
    void FinishDownload(DownloadKind kind, const std::string& exchange);
    void OnDownloadStep(DownloadKind kind, MessageCode code, VRK::Base::CTagValueReader& reader);
    // The request that follows a step: the next step's, or the end of the download when done.
    void SendStepRequest(DownloadKind kind, MessageCode stepCode, bool done, const std::string& exchange);
    void OnTimeStamps(DownloadKind kind, VRK::Base::CTagValueReader& reader);
    void OnDllUpdateResponse();
    void DiscardPluginFile();
    // The chosen update list's request, sent once by whichever thread takes it.
    void SendPendingDllUpdate();
    // A step starts and another ends (either may be empty).
    void Progress(const std::string& started, const std::string& finished);
    // A sequence request starts: the request before it has ended.
    void RequestProgress(const std::string& request);
    void Send(VRK::Base::CTagValueMessage& message);
    void WriteEvent(const std::string& label, const std::string& text);
    VRK::Platform::IMessageTarget* Owner() const;
    std::string ConfigIni() const;
    std::int64_t NowNs() const { return m_ctx.NowNanoseconds(); }
    std::map<std::string, std::int32_t>& StatesLocked(DownloadKind kind);
    std::map<std::string, std::int64_t>& TimesLocked(DownloadKind kind);
    // The fields 143 and 210 share; only the pre-login names the adapter's MAC address.
    void AddLoginFields(VRK::Base::CTagValueMessage& message, bool withMacAddress);
    void AddClosingPriceGroups(VRK::Base::CTagValueMessage& message);
    void SubscribeExchanges();
    // The masters' second segment names, sorted, each once (what SubscribeExchanges asks for
    // beside the exchanges). The walk reads every record: it starts once the last master's
    // download is done, beside the downloads after it, and its names are taken at the end.
    static std::vector<std::string> WalkQuoteAliases(const DownloadStores& stores);
    void StartAliasWalk();
    // Waits for the walk started, if any: true, its names in m_walkedAliases.
    bool JoinAliasWalk();
    std::vector<std::string> TakeQuoteAliases();
    void DropAliasWalk();

    CaClient& m_session;
    SequenceContext m_ctx;
    std::unique_ptr<CSessionHandlers> m_handlers;
    Sender m_sender;
    std::function<void()> m_loginAcceptedHook;

    MessageSequence m_sequence;
    std::atomic<std::size_t> m_cursor{0};
    std::atomic<bool> m_ended{false};
    std::atomic<bool> m_dllUpdatePending{false};  // a chosen update list not sent yet
    SessionFlags m_flags;
    std::atomic<bool> m_accessPropertyReceived{false};
    std::atomic<std::int64_t> m_clockOffsetNs{0};
    std::atomic<int> m_masterNotImplemented{0};

    // login reply state
    std::int64_t m_serverStartStamp = 0;  // 50001 of the first accepted login
    std::int64_t m_field50017 = 0;
    std::string m_field55023;
    bool m_userType2 = false;
    std::string m_pendingPreLoginText;  // m_lock

    mutable std::mutex m_lock;
    std::map<std::string, std::int32_t> m_masterStates, m_symbolInfoStates, m_volatilityStates;
    std::map<std::string, std::int64_t> m_masterTimes, m_symbolInfoTimes, m_volatilityTimes;
    std::map<std::string, std::int64_t> m_previousTimes;
    bool m_batch[3] = {true, true, true};
    bool m_threadsStarted[3] = {false, false, false};
    // Exchanges whose download of the kind ended with "done" in this session.
    std::set<std::string> m_fetched[3];
    // Exchanges whose load thread of the kind has not sent its first request yet.
    std::set<std::string> m_fileLoading[3];
    std::map<std::string, std::unique_ptr<VRK::Thread::CThreadSlot>> m_loadThreads;
    std::vector<std::unique_ptr<VRK::Thread::CThreadSlot>> m_retiredThreads;
    // The alias walk of this connection's sequence and its names, read once it has ended.
    std::unique_ptr<VRK::Thread::CThreadSlot> m_aliasWalk;
    std::vector<std::string> m_walkedAliases;
    std::set<std::string> m_startupProgress;
    // The sequence request shown as running on the start-up page; guarded by m_progressLock.
    std::mutex m_progressLock;
    std::string m_runningRequest;
    std::string m_dllUpdateList;
    std::map<std::string, std::string> m_pluginServerList;
    std::map<std::string, std::array<std::uint8_t, 16>> m_pluginServerSums;  // m_lock
    std::shared_ptr<PluginFileState> m_pluginFile;  // made where its type is complete
};

}  // namespace VRK::Net
