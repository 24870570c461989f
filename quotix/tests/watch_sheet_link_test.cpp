// The program's spreadsheet link: its sink is made on the worker at the first start, the
// UI thread's requests reach the sheet at the worker's tick, and the tick never holds the
// lock a quote on the UI thread takes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "quotix/excel/tests/recording_sink.h"
#include "quotix/grid/watch_sheet_link.h"

namespace VRK::Quotix {
namespace {

using Testing::RecordingSink;

bool Has(const RecordingSink::Log& log, const std::string& call)
{
    return std::find(log.Calls.begin(), log.Calls.end(), call) != log.Calls.end();
}

// The sink is chosen when the link first starts, not when the grid is made; the live
// backend is asked again at the start an Excel command leads to, never at a rewrite's, and
// the snapshot sink carries on alone.
TEST(WatchSheetSink, TheFactoryRunsAtStartOnly)
{
    struct Case {
        const char* name;
        bool live;        // a live backend is built in
        bool liveStarts;  // and its office starts
        int asksAfterTwoStarts;
        bool recordingInUse;  // false: the snapshot sink
    };
    const Case cases[] = {
        {"no backend", false, false, 0, false},
        {"office starts", true, true, 2, true},
        {"office fails", true, false, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingSink::Log log;
        if (!c.liveStarts)
            log.FailAt = 1;  // its Attach
        int asks = 0;
        LiveSinkProvider live;
        if (c.live)
            live = [&]() -> std::unique_ptr<ISpreadsheetSink> {
                ++asks;
                log.Gone = false;
                log.FailAt = c.liveStarts ? 0 : log.Calls.size() + 1;
                return std::make_unique<RecordingSink>(log);
            };
        CDeferredSheetSink sink(live, {});
        EXPECT_EQ(sink.Current(), nullptr);
        EXPECT_EQ(sink.WriteText(1, 1, "x"), SinkAnswer::Failed) << "nothing to write to before a start";
        EXPECT_EQ(asks, 0);

        ASSERT_EQ(sink.Attach(), SinkAnswer::Done);
        ISpreadsheetSink* first = sink.Current();
        // Rewrites between commands keep the sink the command found.
        ASSERT_EQ(sink.Attach(), SinkAnswer::Done);
        EXPECT_EQ(sink.Current(), first);
        EXPECT_EQ(asks, c.live ? 1 : 0);
        sink.OnExcelCommand();
        ASSERT_EQ(sink.Attach(), SinkAnswer::Done);
        EXPECT_EQ(asks, c.asksAfterTwoStarts);
        EXPECT_EQ(dynamic_cast<RecordingSink*>(sink.Current()) != nullptr, c.recordingInUse);
        if (!c.live) {
            EXPECT_EQ(sink.Current(), first) << "the snapshot sink keeps its file across starts";
        }
    }
}

struct LinkFixture {
    RecordingSink::Log log;
    CWatchSheetLink link{std::make_unique<RecordingSink>(log), WatchSheetOptions{"/sheets", {}, {}, {}}};
    MasterRecord master{};
    std::vector<SheetColumn> columns{{"Exchange", true, 0}, {"LTP", true, 1}, {"Open", false, -1}};

    LinkFixture()
    {
        std::strcpy(master.Exchange, "NSEFO");
        std::strcpy(master.SecurityID, "35001");
    }
    SheetRowRecord Row(double ltp)
    {
        SheetRowRecord row;
        row.Master = &master;
        row.Quote.SetLastPrice(ltp);
        return row;
    }
    ExcelRowRecord Kept(double ltp)
    {
        ExcelRowRecord kept;
        kept.Master = &master;
        kept.Quote.SetLastPrice(ltp);
        return kept;
    }
};

// Nothing reaches the sheet until the Excel command's request is taken at a tick; then the
// header and the rows, and at later ticks the kept quotes' changed cells.
TEST(WatchSheetLink, RequestsReachTheSheetAtTheNextTick)
{
    LinkFixture f;
    std::map<const MasterRecord*, ExcelRowRecord> pending{{&f.master, f.Kept(10)}};
    EXPECT_EQ(f.link.Flush(pending), 0);
    EXPECT_TRUE(f.log.Calls.empty()) << "an unopened link writes nothing";
    EXPECT_FALSE(f.link.IsStarted());

    f.link.Feed().OpenExcel("Main", f.columns, {{1, f.Row(10)}}, CExcelLink::kWorkbookName);
    EXPECT_TRUE(f.link.IsStarted()) << "the UI thread sees the command at once";
    EXPECT_TRUE(f.log.Calls.empty()) << "the UI thread only queues";
    pending = {};
    f.link.Flush(pending);
    EXPECT_TRUE(Has(f.log, "Attach"));
    EXPECT_TRUE(Has(f.log, "OpenWorkbook /sheets Watch.xlsx"));
    EXPECT_TRUE(Has(f.log, "SelectSheet Main"));
    EXPECT_TRUE(Has(f.log, "R1C1 text Exchange"));
    EXPECT_TRUE(Has(f.log, "R1C2 text LTP"));
    EXPECT_TRUE(Has(f.log, "R3C1 text NSEFO"));
    EXPECT_TRUE(Has(f.log, "R3C2 number 10"));

    f.log.Calls.clear();
    pending = {{&f.master, f.Kept(11.5)}};
    EXPECT_EQ(f.link.Flush(pending), 1);
    EXPECT_TRUE(Has(f.log, "R3C2 number 11.5"));
    EXPECT_FALSE(Has(f.log, "R3C1 text NSEFO")) << "a placed row is not placed again";
}

// A document that goes away ends the link at that tick: the grid sees it stopped, no quote
// is written, and the next Excel command starts it over.
TEST(WatchSheetLink, ADetachedDocumentStopsUntilTheNextCommand)
{
    LinkFixture f;
    f.link.Feed().OpenExcel("Main", f.columns, {{0, f.Row(10)}}, CExcelLink::kWorkbookName);
    std::map<const MasterRecord*, ExcelRowRecord> pending;
    f.link.Flush(pending);
    f.log.FailAt = f.log.Calls.size() + 1;
    f.log.Answer = SinkAnswer::Detached;
    pending = {{&f.master, f.Kept(12)}};
    f.link.Flush(pending);
    pending = {{&f.master, f.Kept(13)}};
    f.link.Flush(pending);
    EXPECT_FALSE(f.link.IsStarted());

    f.log.Calls.clear();
    f.log.Gone = false;
    f.log.FailAt = 0;
    pending = {{&f.master, f.Kept(14)}};
    f.link.Flush(pending);
    EXPECT_FALSE(Has(f.log, "R2C2 number 14")) << "no writes after the detach";

    f.link.Feed().OpenExcel("Main", f.columns, {{0, f.Row(15)}}, CExcelLink::kWorkbookName);
    pending = {};
    f.link.Flush(pending);
    EXPECT_TRUE(Has(f.log, "R2C2 number 15"));
    EXPECT_TRUE(f.link.IsStarted());
}

// The worker's tick works on the link outside the state's lock, so a quote kept on the UI
// thread meanwhile never waits for a sheet being written.
TEST(WatchSheetLink, TheTickLeavesTheGridStateUnlocked)
{
    struct ProbeLink : CExcelLink {
        ExcelGridState* State = nullptr;
        bool LockFree = false;
        bool UpdateRow(const ExcelRowRecord&) override { return true; }
        bool WriteGrid(const ExcelRowRecord&, int&, int, bool) override { return true; }
        bool ResumeUpdates() override { return true; }
        void Close() override {}
        int Flush(std::map<const MasterRecord*, ExcelRowRecord>& pending) override
        {
            LockFree = State->Lock.try_lock();
            if (LockFree)
                State->Lock.unlock();
            return static_cast<int>(pending.size());
        }
    };
    ExcelGridState state;
    auto probe = std::make_shared<ProbeLink>();
    probe->State = &state;
    state.Link = probe;
    MasterRecord master{};
    state.Pending[&master].NetQty = 5;
    EXPECT_EQ(FlushExcelState(state), 1);
    EXPECT_TRUE(probe->LockFree);
    EXPECT_TRUE(state.Pending.empty()) << "the kept quotes were taken out";
}

}  // namespace
}  // namespace VRK::Quotix
