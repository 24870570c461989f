#pragma once
// The plug-in's one shared state: the global options, the watch manager and the current
// and derivative-chain watches, the tables of master records, net quantities and interest
// rates, the quote snapshots asked of the broadcast server, and the two queues that carry
// work from other threads to the UI thread.

#include "quotix/shell/shell_floor.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "quotix/grid/watch_grid_hub.h"
#include "quotix/model/global_watch_options.h"
#include "quotix/model/market_records.h"
#include "quotix/model/script_key.h"
#include "quotix/shell/watch_manager_port.h"
#include "quotix/model/watch_row.h"

class QWidget;

namespace VRK::UI {
class CHostApiTable;
}

namespace VRK::Quotix {

class CWatchManager;

// The broadcast codes the hub speaks.
inline constexpr std::uint16_t kCodeBroadcastConnected = 10;
inline constexpr std::uint16_t kCodeQuoteRequest = 5157;
inline constexpr std::uint16_t kCodeQuoteAnswer = 5158;

// Threads: the record lock guards the quote snapshots and the requested keys (broadcast
// thread and UI thread); the position lock guards the position queue (session thread and
// UI thread). Everything else (options, watch pointers, the master, net-quantity and rate
// tables) belongs to the UI thread. No host call is made under either lock.
class CWatchDataHub final : public IWatchGridHub {
public:
    explicit CWatchDataHub(const UI::CHostApiTable& host);
    ~CWatchDataHub() override;
    CWatchDataHub(const CWatchDataHub&) = delete;
    CWatchDataHub& operator=(const CWatchDataHub&) = delete;

    // --- the watch manager ---------------------------------------------------------------
    // Makes the watch manager; run by the constructor.
    void CreateWatchManager();
    // The watch manager the hub made (null once a test put another in its place).
    CWatchManager* Watches() const;
    void SetWatchManager(std::unique_ptr<IWatchManager> manager) { m_manager = std::move(manager); }
    IWatchManager* GetWatchManager() const { return m_manager.get(); }

    // --- master questions and tables (UI thread) -------------------------------------------
    // GetMasterRequest with the limit 30.
    std::int32_t RequestMaster(MasterRequest& request, std::vector<std::u16string>* list) const override;
    // A copy of the record under its key, kept for the run: a later record of the key is
    // copied over it, so a row's pointer to it stays valid. Returns the kept copy.
    const MasterRecord* StoreMaster(const MasterRecord& record) override;
    const MasterRecord* FindMaster(const ScriptKey& key) const;
    // A record the chain answer (7010) brought: stored, the latest, in the chain list.
    const MasterRecord* StoreChainMaster(const MasterRecord& record);
    const MasterRecord* LastMaster() const { return m_lastMaster; }
    const std::map<const MasterRecord*, std::string>& ChainList() const { return m_chainList; }

    // --- interest rates (UI thread) ----------------------------------------------------------
    // The rate (a fraction) of the exchange and instrument, else 0.1.
    double GetInterestRate(const std::string& exchange, const std::string& instrument) const override;
    void SetInterestRate(const std::string& exchange, const std::string& instrument, double fraction);
    // Asks the host for the pair's rate in per cent (10 when it has none) and keeps it as
    // a fraction; a rate that is not a finite number keeps the default.
    void LoadInterestRate(const std::string& exchange, const std::string& instrument);

    // --- net quantities (UI thread) -----------------------------------------------------------
    // The last net quantity received for the key; 0 when none.
    std::int32_t GetNetQty(const ScriptKey& key) const override;

    // --- quote snapshots (record lock; any thread) --------------------------------------------
    // Keeps a copy of the record under its key (offset 11), replacing an earlier one. A
    // record with an empty key is dropped (logged once).
    void StoreBroadCastRecord(const BroadCastRecord& record);
    // Every record of a 5158 answer: each tag 60001 value of at least 370 bytes (cut to
    // 370); shorter ones are skipped and logged. Returns how many were stored.
    int StoreQuoteAnswer(const std::uint8_t* bytes, std::size_t length);
    // Copies the key's record out (true); otherwise, with request set, asks the server for
    // it once per run (5157) and answers false.
    bool GetBroadCastRecord(const ScriptKey& key, BroadCastRecord& record, bool request) override;
    // Asks again for every key requested so far, in key order (after a reconnect).
    void ResendQuoteRequests();
    std::size_t RequestedCount() const;

    // --- the position queue (position lock; any thread) ---------------------------------------
    void QueuePositionUpdate(const ScriptKey& key, std::int32_t quantity, std::int32_t show, std::uint8_t highlight);
    // Takes every queued entry and hands each, in order, to the manager. UI thread.
    void DrainPositionQueue();

    // --- the default watch (UI thread) ---------------------------------------------------------
    // The near-month futures of three indexes, then the constituents of "NIFTY 50", in the
    // host's order; contracts the host lacks are left out. Returns the rows inserted.
    int BuildDefaultWatch();

    // --- the host's settings trees (UI thread) -------------------------------------------------
    std::unique_ptr<UI::CVRKPRegistry> OpenRegistry(bool readOnly) const override;

    // --- the greeting (UI thread) -------------------------------------------------------------
    std::int32_t UserKind() const override { return m_userKind; }
    void SetUserKind(std::int32_t kind) { m_userKind = kind; }

    // --- helpers offered to the rest of the plug-in --------------------------------------------
    // The widget that has the keyboard focus, or null without an application.
    static QWidget* FindFocusWindow();
    // Makes every missing folder of the path ('\' is read as '/'); false for an empty path
    // or a folder that cannot be made.
    static bool CreateFolderPath(const std::string& path);
    static ScriptKey MakeScriptKey(const std::string& exchange, const std::string& securityId)
    {
        return ScriptKey(exchange, securityId);
    }
    // The text read by one of fourteen layouts as UTC seconds since 1970 (14:30:00 unless
    // the layout carries a time); 0 for an unknown layout or a text shorter than it.
    static std::int64_t ParseDateTime(std::string_view text, std::string_view format);
    // The fields as a UTC calendar time; years below 100 are 2000 and later.
    static std::int64_t MakeUtcTime(int year, int month, int day, int hour, int minute, int second);
    // Enters the record in the instrument tree (exchange, instrument, symbol, expiry key,
    // option type, strike), every node on the path taking the record.
    void AddToInstrumentTree(const MasterRecord& record);
    struct InstrumentNode {
        const MasterRecord* Record = nullptr;
        std::map<std::u16string, std::unique_ptr<InstrumentNode>> Children;
    };
    const InstrumentNode& InstrumentTree() const { return m_instrumentTree; }

    // --- the global options (UI thread) --------------------------------------------------------
    GlobalWatchOptions& Options() { return m_options; }
    const GlobalWatchOptions& Options() const { return m_options; }

    // --- old watch backups (UI thread) -------------------------------------------------------
    // Whether the next open of a watch file removes old backups: once a run, the first open.
    void SetBackupPurgePending(bool pending) { m_backupPurgePending.store(pending); }
    // True once, for the open that purges.
    bool TakeBackupPurge() { return m_backupPurgePending.exchange(false); }

    // "PLUGINDLLS\Quotix\Profile\".
    static std::string ProfileKey();
    static std::string GlobalPropertyKey();

private:
    void SendQuoteRequest(const ScriptKey& key) const;
    const MasterRecord* CopyOfHostMaster(const KorvuMasterRecord* record, MasterRecord& copy) const;

    const UI::CHostApiTable& m_host;
    std::unique_ptr<IWatchManager> m_manager;
    std::int32_t m_userKind = 0;  // tag 20169 of the greeting
    std::atomic<bool> m_backupPurgePending{true};
    GlobalWatchOptions m_options;

    std::map<ScriptKey, MasterRecord, ScriptKeyOrder> m_masters;
    std::map<const MasterRecord*, std::string> m_chainList;
    const MasterRecord* m_lastMaster = nullptr;
    std::map<ScriptKey, std::int32_t, ScriptKeyOrder> m_netQty;
    std::map<std::string, std::map<std::string, double>> m_rates;
    InstrumentNode m_instrumentTree;

    mutable std::mutex m_recordLock;
    std::map<ScriptKey, BroadCastRecord, ScriptKeyOrder> m_records;
    std::set<ScriptKey, ScriptKeyOrder> m_requested;
    bool m_emptyKeyLogged = false;

    struct PositionUpdate {
        ScriptKey Key;
        std::int32_t Quantity = 0;
        std::int32_t Show = 0;
        std::uint8_t Highlight = 0;
    };
    std::mutex m_positionLock;
    std::vector<PositionUpdate> m_positions;
};

}  // namespace VRK::Quotix
