#pragma once
// CLocalTradeImport: the trade book's import of one file, run off the UI thread. Start hands
// the reading, the checking of the lines and the commits to a worker and returns at once. The
// worker reaches the UI thread only through the import's message target: its questions are
// Sends (the worker waits for the user's answer; the UI thread never waits for the worker),
// its progress and its end are posts. Cancel is read between two batches of trades, so what
// was committed before it stays stored and written, and the end says how much that was.
//
// The end, on the UI thread: the trade book's settings take the ids the run used and its
// TradesChanged and LastImportFile, the trade book and the plug-ins hear of the new trades,
// the user reads what the run has to report, and Finished is called last.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/message_target.h"
#include "trades/local_trade_import.h"

namespace VRK::UI {
class CQtMessageTarget;
}

namespace VRK::KORV {

// The import's own messages on its target (no heap payload: nothing to free when untaken).
// Worker -> UI, sent; ImportQuestion* of the worker (valid for the call) / -; the button
// chosen, 0 when the target is closed.
inline constexpr std::uint32_t WM_IMPORT_QUESTION = VRK::Platform::WM_USER + 1;
// Worker -> UI, posted; no payload (the import holds its latest progress).
inline constexpr std::uint32_t WM_IMPORT_PROGRESS = VRK::Platform::WM_USER + 2;
// Worker -> UI, posted once, its last act; no payload (the import holds the result).
inline constexpr std::uint32_t WM_IMPORT_FINISHED = VRK::Platform::WM_USER + 3;

// What WM_IMPORT_QUESTION carries.
struct ImportQuestion {
    const VRK::UI::MessageBoxRequest* Request = nullptr;
    bool WithOwner = false;
};

// Thread: made, started, cancelled and destroyed on the UI thread, which also delivers the
// target's messages to OnTargetMessage; the run on the executor's thread. The shared state's
// lock guards the progress and the result the worker leaves.
class CLocalTradeImport {
public:
    // Runs the work off the UI thread (tests run it where they choose).
    using Executor = std::function<void(std::function<void()> work)>;

    // target: where the worker's messages go; its owner hands them to OnTargetMessage on the
    // UI thread. None: a CQtMessageTarget of the import's own. executor: none, a thread of the
    // import's own, joined when the import goes.
    explicit CLocalTradeImport(VRK::Platform::IMessageTarget* target = nullptr, Executor executor = {});
    // Cancels a run still going, closes the import's own target (a waiting question is
    // answered 0) and joins its own thread, which then ends at its next batch at the latest.
    ~CLocalTradeImport();
    CLocalTradeImport(const CLocalTradeImport&) = delete;
    CLocalTradeImport& operator=(const CLocalTradeImport&) = delete;

    // Starts a run over a copy of settings; the run's changes come back into settings at its
    // end. False (nothing started) while a run goes or when no thread could be started. The
    // services' UI-thread calls come from OnTargetMessage; Finished must not destroy this.
    bool Start(TradeImportSettings& settings, const std::string& path, LocalTradeImportServices services);
    // The run stops before its next batch (or line check); a no-op when none goes.
    void Cancel();
    // Started and not yet finished on the UI thread.
    bool Running() const { return m_running; }

    // UI thread: the worker's messages.
    VRK::Platform::LRESULT OnTargetMessage(std::uint32_t message, VRK::Platform::WPARAM wParam,
                                           VRK::Platform::LPARAM lParam);

private:
    struct Shared;
    class Driver;

    void Finish();

    std::unique_ptr<VRK::UI::CQtMessageTarget> m_ownTarget;
    VRK::Platform::IMessageTarget* m_target = nullptr;
    Executor m_executor;
    std::thread m_thread;
    std::shared_ptr<Shared> m_shared;
    TradeImportSettings* m_settings = nullptr;
    LocalTradeImportServices m_services;  // the UI thread's calls
    bool m_running = false;
};

// The import run to its end on the calling thread, its questions asked there: true when the
// file was read to its end and its trades committed. For callers without an event loop.
bool ImportLocalTrades(TradeImportSettings& settings, const std::string& path,
                       const LocalTradeImportServices& services);

}  // namespace VRK::KORV
