#pragma once
// A watch's live spreadsheet copy: the link a grid writes its rows through, and the state a
// grid shares with the plug-in's worker, which flushes the rows changed since its last
// round. The program's link is the sheet writer's (watch_sheet_link.h); a grid made
// without one keeps the null link, and tests record what reaches theirs.

#include "quotix/grid/grid_floor.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "base/plugin_api/korvu_plugin_api.h"
#include "quotix/model/market_records.h"
#include "quotix/model/watch_row.h"

namespace VRK::Quotix {

// The values the link writes for one grid row, in the order the grid fills them.
struct ExcelRowRecord {
    BroadCastRecord Quote;
    const MasterRecord* Master = nullptr;
    std::int32_t NetQty = 0;
    std::int32_t OrderQty = 0;
    double Difference = 0;
    double PercentChange = 0;
    double OpenInterestChange = 0;
    char RollOver = 0;
    double ImpliedVolatility = 0;
    double Vega = 0;
    double Theta = 0;
    double Gamma = 0;
    double Delta = 0;
    double BuyImpliedVolatility = 0;
    double SellImpliedVolatility = 0;
    double CloseImpliedVolatility = 0;
    double IntervalAveragePrice = 0;
    double SyntheticPrice = 0;
};

// One grid's workbook. Thread: the flags belong to the grid's UI thread; the operations run on the
// worker, each under the link's own lock.
class CExcelLink {
public:
    static constexpr const char* kWorkbookName = "Watch.xlsx";

    virtual ~CExcelLink() = default;

    // "Excel Open": the link is on, and the next whole-grid write starts it first.
    void Open()
    {
        m_on = true;
        m_workbook = kWorkbookName;
        m_startRequested = true;
    }
    bool IsOn() const { return m_on; }
    bool StartRequested() const { return m_startRequested; }
    const std::string& WorkbookName() const { return m_workbook; }
    // The bar whose watch names the sheet; set before each round of row updates.
    void SetWatchBar(KorvuHandleId bar) { m_watchBar = bar; }
    KorvuHandleId WatchBar() const { return m_watchBar; }

    // The cells of the record's rows that changed; false when the link cannot start.
    virtual bool UpdateRow(const ExcelRowRecord& record) = 0;
    // One row record at that sheet row (an all-zero record clears the row); counter runs on.
    virtual bool WriteGrid(const ExcelRowRecord& record, int& counter, int row, bool firstOfBatch) = 0;
    // Screen updates, automatic calculation and events back on; whether the link started.
    virtual bool ResumeUpdates() = 0;
    // Drops the written-cell map and the workbook: idle, and able to start again.
    virtual void Close() = 0;
    // The worker's tick with the quotes kept since the last one: to UpdateRow while the link
    // is on, then ResumeUpdates. Returns the rows handed over. Worker thread.
    virtual int Flush(std::map<const MasterRecord*, ExcelRowRecord>& pending);

protected:
    std::mutex m_linkLock;

private:
    bool m_on = false;
    bool m_startRequested = false;
    std::string m_workbook;
    KorvuHandleId m_watchBar = 0;
};

// The link of a grid whose sheet link is not set yet: it never starts. Thread: as CExcelLink.
class CNullExcelLink final : public CExcelLink {
public:
    bool UpdateRow(const ExcelRowRecord&) override { return false; }
    bool WriteGrid(const ExcelRowRecord&, int&, int, bool) override { return false; }
    bool ResumeUpdates() override { return false; }
    void Close() override {}
};

// What a grid shares with the worker. Lock guards Pending and which link is set (the
// worker takes both out under it and works on the link outside it, so a quote on the UI
// thread never waits for a sheet being written); WatchLock is always taken before it.
struct ExcelGridState {
    std::mutex Lock;
    std::shared_ptr<CExcelLink> Link = std::make_shared<CNullExcelLink>();
    KorvuHandleId Bar = 0;
    // The rows refreshed since the last flush, by master record (the latest values win).
    std::map<const MasterRecord*, ExcelRowRecord> Pending;
};

// The worker's round over one grid: the pending rows to the link when it is on, then the
// link's updates resumed. Returns the rows handed over. Worker thread.
int FlushExcelState(ExcelGridState& state);

}  // namespace VRK::Quotix
