#pragma once
// CManualTradeAutoImport: the one worker of a run that keeps the manual-trade store in step
// with trade files other systems write. Every pass (3,000 ms) it reads each saved format
// set, in name order (with no set saved it sleeps until one is), works out the day's file of a set with AutoImport on, and hands the
// file's new whole lines to the main frame one trade at a time (WM_MANUAL_TRADE_CHANGE,
// sent: the UI thread stores the trade while the worker waits; it never waits on the worker).
// Thread: Start, Stop and AddFormatSetName on the UI thread; the passes on the worker;
// m_setsMutex guards FormatSetNames and the read positions, m_mutex the run state.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/records/trade_record.h"
#include "positions/manual_trades/import_line.h"
#include "positions/manual_trades/manual_trade_import_file.h"

namespace VRK::Platform {
class IClosableMessageTarget;
}

namespace VRK::KORV {

class IKnownClients;

inline constexpr std::chrono::milliseconds kAutoImportInterval{3000};

struct AutoImportServices {
    // The main frame's target: trades are sent to it; once closed it takes nothing more, and
    // closing it is the stop's last resort for a waiting send.
    VRK::Platform::IClosableMessageTarget* Frame = nullptr;
    std::function<void(const std::string&)> Notify;  // posts a pop-up notice to the UI thread
    IImportMaster* Master = nullptr;                 // none: contracts are not looked up
    ITradeExpiry* Expiry = nullptr;                  // none: the store's own (StartAutoImport)
    std::function<std::int64_t()> NowNs;             // the current moment; none: the system clock
    std::string FormatSetFolder;                     // "<application>/CSV/ManualTradeFormateSet"
    bool LogWrite = false;                           // "VirtualTrade\" "LogWrite", read on the UI thread
    std::chrono::milliseconds Interval = kAutoImportInterval;
    std::chrono::milliseconds StopWait{1000};        // how long a stop waits before closing the frame
};

class CManualTradeAutoImport {
public:
    explicit CManualTradeAutoImport(IKnownClients& clientIds);
    ~CManualTradeAutoImport();
    CManualTradeAutoImport(const CManualTradeAutoImport&) = delete;
    CManualTradeAutoImport& operator=(const CManualTradeAutoImport&) = delete;

    // First call: lists the format sets and starts the worker. Later calls take the new log
    // switch and wake the worker for a pass now; they never wait for it.
    void Start(AutoImportServices services);
    // Asks the worker to end and joins it. A worker still waiting in a send after StopWait is
    // released by closing the frame's target (the close flow closes it next anyway).
    void Stop();
    bool Running() const;

    // A set saved (for the first time: it joins the passes) wakes the worker for a pass now.
    void AddFormatSetName(const std::string& name);
    // The import dialog's " Log write", shared with the passes from the next trade file on.
    void SetLogWrite(bool on);
    std::vector<std::string> FormatSetNames() const;

    // Takes the services and lists the format sets without starting the worker, for a caller
    // that runs the passes itself (benchmarks, tests). Not while the worker runs.
    void Prepare(AutoImportServices services);
    // One pass on the caller's thread (what the worker runs every interval).
    void RunPass();

private:
    struct SetState {
        std::map<std::string, ReadPosition> Positions;  // by trade-file path: the day's file only
        std::string LoggedPathError;                    // the last path refusal logged
        bool NotWrittenTold = false;                    // a failed write told, until one succeeds
    };

    void Loop();
    void ImportSet(const std::string& name, SetState& state);
    DeliveryAnswer Deliver(std::int32_t kind, const TradeRecord& trade);
    bool StopAsked() const;
    bool HasFormatSets() const;
    std::int64_t Now() const;

    IKnownClients& m_clientIds;
    AutoImportServices m_services;  // set by Start before the worker reads it

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_exited;
    bool m_stop = false;
    bool m_wakeAsked = false;
    bool m_running = false;
    bool m_logWrite = false;
    std::thread m_thread;

    mutable std::mutex m_setsMutex;
    std::map<std::string, SetState> m_sets;  // FormatSetNames with their read positions
};

}  // namespace VRK::KORV
