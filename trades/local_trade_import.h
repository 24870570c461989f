#pragma once
// The trade book's import of a local-trade file through the import settings a format set
// left. The whole file is read and every line built before anything is stored: refused lines
// are named to the user (who may import the others), trades of clients not yet known wait
// for the user's word, and only then are the trades committed to the manual-trade store in
// file order, a batch at a time, ids numbered as they go. CLocalTradeImport
// (trades/local_trade_import_job.h) runs it off the UI thread; RunLocalTradeImport is the
// run itself, on whichever thread drives it. Thread: the driver's (see each declaration).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "positions/manual_trades/import_line.h"
#include "trades/trade_import_settings.h"

namespace VRK::UI {
class IMessageBox;
struct MessageBoxRequest;
}  // namespace VRK::UI

namespace VRK::KORV {

class CManualClientIds;
class CManualTradeProfile;
class INetPositionEngine;

inline constexpr std::size_t kRowErrorsShown = 20;
// Trades committed (stored, written and flushed) together: small enough that a Cancel and the
// trade book's next picture are never far off, large enough that a flush per batch costs nothing.
inline constexpr std::size_t kImportBatchTrades = 2000;

// Where a run stands, for the import dialog's progress line.
struct LocalTradeImportProgress {
    enum class Stage { Reading, Checking, Committing, Cancelling };
    Stage At = Stage::Reading;
    std::size_t Done = 0;   // lines checked, or trades committed
    std::size_t Total = 0;  // lines of the file, or trades to commit
};

// How a run ended.
struct LocalTradeImportResult {
    bool Imported = false;      // read to its end and every trade committed
    bool Cancelled = false;     // stopped by Cancel (between two batches)
    bool WriteFailed = false;   // the store's file did not take a batch: the run stopped there
    std::size_t Committed = 0;  // trades handed to the store in batches it wrote
    std::size_t Total = 0;      // trades to commit once the questions were answered
    // For the end on the UI thread.
    bool Delivered = false;    // the questions were answered and the trades handed on
    bool AnyImported = false;  // the store took a trade as new: the plug-ins hear of it
    bool LocalAdded = false;   // a local trade of a known client was new: "File Imported Successfully"
    std::string Report;        // what the user is told at the end (cancelled, not written); empty: nothing
};

// The program's side of a finished run, on the UI thread: the trade book the import was
// started from and the plug-in host. The program implements it over the trade book's grid
// (CTradeBookImportHost).
class ILocalTradeImportHost {
public:
    virtual ~ILocalTradeImportHost() = default;
    // Trades changed: the trade book's layout.
    virtual void AdjustLayout() = 0;
    // After every run: the trade book edits cell by cell.
    virtual void AllowCellEditing() = 0;
    // A trade was taken as new: 32100 to the plug-ins through the host.
    virtual void PositionsChanged() = 0;
    // "File Imported Successfully", shown for 5000 ms.
    virtual void Popup(const std::string& text) = 0;
};

// What the import dialog hears of a run; each on the UI thread only.
class ILocalTradeImportView {
public:
    // The import dialog's Import button ("Cancel" while the run goes, "Import" after).
    virtual void ButtonText(const std::string& text) = 0;
    virtual void Progress(const LocalTradeImportProgress& progress) = 0;
    // The run's end, after everything above; the last call of the run.
    virtual void Finished(const LocalTradeImportResult& result) = 0;

protected:
    ~ILocalTradeImportView() = default;
};

struct LocalTradeImportServices {
    VRK::UI::IMessageBox* Box = nullptr;
    void* Owner = nullptr;                 // the import dialog, owner of its boxes
    CManualTradeProfile* Store = nullptr;  // where the trades go (any thread: the store locks)
    INetPositionEngine* Engine = nullptr;  // the live view an "internal" line feeds (the store feeds the rest)
    CManualClientIds* ClientIds = nullptr;
    IImportMaster* Master = nullptr;       // none: contracts are not looked up
    ITradeExpiry* Expiry = nullptr;        // none: nothing is marked expired
    std::string LoginId;
    std::function<std::int64_t()> NowNs;  // none: the system clock
    std::size_t BatchTrades = kImportBatchTrades;
    ILocalTradeImportHost* Host = nullptr;  // none: nobody is told of the run's end
    ILocalTradeImportView* View = nullptr;  // none: nobody hears the run
};

// What a run needs of the one that drives it. Thread: the run's.
class ILocalTradeImportDriver {
public:
    virtual ~ILocalTradeImportDriver() = default;
    // Shows the box on the UI thread (over the import dialog when withOwner) and gives the
    // button chosen; the run waits for it. 0 when no box could be shown.
    virtual int Ask(const VRK::UI::MessageBoxRequest& request, bool withOwner) = 0;
    virtual bool CancelAsked() const = 0;
    virtual void Progress(const LocalTradeImportProgress& progress) = 0;
};

// One run: reads, checks, asks through the driver and commits. settings is the run's own
// copy (ids are numbered from its counter; its TradesChanged and LastImportFile are set);
// only the services' Store, Engine, ClientIds, Master, Expiry, LoginId, NowNs and
// BatchTrades are used here. Thread: the driver's.
LocalTradeImportResult RunLocalTradeImport(TradeImportSettings& settings, const std::string& path,
                                           const LocalTradeImportServices& services, ILocalTradeImportDriver& driver);

// One batch of a run into the store: the local trades are committed as one import batch,
// written to the store's file before this returns and fed to the positions by the store;
// the internal ones (kind 1) are tracked as the day's server trades and fed into the live
// view. taken[i] says whether trades[i] was new. False when the file did not take the batch
// (then none of its local trades is kept).
// Thread: any (the store and the engine lock).
bool CommitBatch(const LocalTradeImportServices& services, const std::vector<TradeRecord>& trades,
                 const std::vector<std::int32_t>& kinds, std::vector<bool>& taken);

// The trade book's splitter: commas, and fields in double quotes ("" for one quote inside).
std::vector<std::string> SplitCsvLine(std::string_view line);

// The list shown for refused lines: the first kRowErrorsShown, then "… and n more".
std::string RowErrorList(const std::vector<std::string>& errors);

// "Imported 1,200 of 5,000 trades".
std::string ImportCountText(std::size_t committed, std::size_t total);
// "1,200".
std::string GroupedCount(std::size_t count);

}  // namespace VRK::KORV
