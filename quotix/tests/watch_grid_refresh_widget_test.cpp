// Live quotes in watch grid windows offscreen over the fake host, through the watch manager
// as the plug-in's messages hand them over: the fan-out over three open watches (a queued
// snapshot stored before the next quote, net quantities, blinks, the worker's spreadsheet
// flush, the security-id switch), a row scrolled away that shows its latest quote without a
// highlight when it comes back, and a refreshed grid captured when QUOTE_REFRESH_SHOT names
// a file.
#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollBar>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "quotix/grid/excel_link.h"
#include "quotix/grid/watch_grid.h"
#include "quotix/grid/watch_grid_refresh.h"
#include "quotix/tests/watch_grid_fixture.h"

namespace VRK::Quotix {
namespace {

using Testing::CellText;
using Testing::WatchGridHost;
using Testing::WatchManagerRoute;
using UI::CVRKPGridRow;

constexpr std::int64_t kNow = Testing::kWatchTestNow;

// The worker's round: every open watch's spreadsheet copies.
void FlushExcel(CWatchManager& manager)
{
    // An empty pointer in the list is passed over, so FlushExcelState is called with a real state
    // each time.
    for (const std::shared_ptr<ExcelGridState>& state : manager.ExcelStates())
        if (state != nullptr)
            FlushExcelState(*state);
}

// Builds a full quote from one price, with every price field at a fixed distance from it. A last
// of 2500 gives a bid of 2499.5, an ask of 2500.5, open 2497, high 2502, low 2496 and close 2499.
// Tests lean on these offsets, so changing one moves their expected values.
BroadCastRecord Quote(const char* exchange, const char* id, double last)
{
    BroadCastRecord record;
    record.SetKey(ScriptKey(exchange, id));
    // Both times are the same here; a test that has to recognise one particular record overwrites
    // the record time afterwards.
    record.SetRecordTime(static_cast<std::uint32_t>(kNow));
    record.SetLastTradeTime(static_cast<std::uint32_t>(kNow));
    record.SetLastPrice(last);
    record.SetBestBuyPrice(last - 0.5);
    record.SetBestSellPrice(last + 0.5);
    record.SetBestBuyQty(75);
    record.SetBestSellQty(150);
    record.SetLastQty(25);
    record.SetVolume(12000);
    record.SetOpen(last - 3);
    record.SetHigh(last + 2);
    record.SetLow(last - 4);
    record.SetClose(last - 1);
    record.SetAveragePrice(last - 0.7);
    record.SetTradedValueLakhs(last * 0.12);
    return record;
}

// The future is held by a and b, the cash script by a and c. Each check can therefore compare the
// watches that hold a script with one that does not.
TEST(WatchFanOut, ReachesEveryOpenGrid)
{
    WatchGridHost h;
    WatchManagerRoute watches(h);
    CWatchManager& manager = *watches.manager;
    CWatchGrid& a = watches.OpenWatch();
    CWatchGrid& b = watches.OpenWatch();
    CWatchGrid& c = watches.OpenWatch();
    WatchRow& aFuture = AddScript(h, a, "NSEFO", "35001");
    WatchRow& aCash = AddScript(h, a, "NSECM", "2885");
    WatchRow& bFuture = AddScript(h, b, "NSEFO", "35001");
    WatchRow& cCash = AddScript(h, c, "NSECM", "2885");

    // A 5158 snapshot waits for the next live quote, which stores it into its rows first.
    BroadCastRecord snapshot = Quote("NSEFO", "35001", 100);
    // The record time serves as the marker of this snapshot: 77 replaces the stamp from Quote and
    // can be read back from the row's ReferenceRecord.
    snapshot.SetRecordTime(77);
    manager.QueueRecord(snapshot);
    EXPECT_NE(aFuture.ReferenceRecord.RecordTime(), 77u) << "queued, not yet stored";
    // The live quote is for the other script, so a change in the future's rows can only come from
    // the queued snapshot.
    manager.OnBroadCast(Quote("NSECM", "2885", 2500));
    EXPECT_EQ(aFuture.ReferenceRecord.RecordTime(), 77u);
    EXPECT_EQ(bFuture.ReferenceRecord.RecordTime(), 77u);
    EXPECT_EQ(CellText(aFuture, WatchCol::LTP), "0.00");  // stored, not shown
    EXPECT_EQ(CellText(aCash, WatchCol::LTP), "2500.00");
    EXPECT_EQ(CellText(cCash, WatchCol::LTP), "2500.00");
    // Stored once: the next quote does not store the snapshot again.
    bFuture.ReferenceRecord.SetRecordTime(0);
    // The stored time was set to 0 by hand just before. A snapshot still in the queue would bring
    // 77 back.
    manager.OnBroadCast(Quote("NSECM", "2885", 2500));
    EXPECT_EQ(bFuture.ReferenceRecord.RecordTime(), 0u);

    manager.SetNetQty(ScriptKey("NSECM", "2885"), -40);
    EXPECT_EQ(CellText(aCash, WatchCol::NetQty), "-40");
    EXPECT_EQ(CellText(cCash, WatchCol::NetQty), "-40");
    // Blinking goes by script key, so b, which has no row for this key, must stay empty.
    manager.HighlightScript(ScriptKey("NSECM", "2885"));
    EXPECT_EQ(a.BlinkRows().size(), 1u);
    EXPECT_EQ(c.BlinkRows().size(), 1u);
    EXPECT_TRUE(b.BlinkRows().empty());
    // The blink runs out by itself within three update rounds.
    for (int tick = 0; tick < 3; ++tick)
        manager.UpdateHighlights();
    EXPECT_TRUE(a.BlinkRows().empty());

    // The worker's round empties what an idle link would have written.
    a.MarkExcelOpen();
    // Only a was marked as open in the spreadsheet. The same quote also reaches the cash row of c,
    // which must collect nothing.
    manager.OnBroadCast(Quote("NSECM", "2885", 2501));
    EXPECT_EQ(a.QuoteRefresh()->Excel()->Pending.size(), 1u);
    EXPECT_TRUE(c.QuoteRefresh()->Excel()->Pending.empty());
    FlushExcel(manager);
    EXPECT_TRUE(a.QuoteRefresh()->Excel()->Pending.empty());

    // One watch's "SecurityID Editable" reaches every watch's rows.
    ASSERT_FALSE(h.hub.Options().SecurityIdEditable);
    // The command goes to a, while the cell checked below belongs to a row of b. The ASSERT that
    // the option starts off makes sure the command is what turned it on.
    EXPECT_TRUE(a.OnWatchCommand(ID_SECURITY_ID_EDITABLE));
    EXPECT_TRUE(h.hub.Options().SecurityIdEditable);
    EXPECT_TRUE(static_cast<CVRKPGridRow*>(bFuture.GridRow)->GetItem(WatchCol::SecurityID)->editable);
}

// Three threads share one manager: one queues snapshots, the test's own thread delivers live
// quotes, and a worker flushes the spreadsheet copies. The first two take watchLock; the worker
// does not, so its flushes overlap the quote handling.
TEST(WatchFanOut, SnapshotsQueuedFromTheBroadcastThread)
{
    // 5158 arrives on the broadcast thread while the UI thread refreshes; both hold the
    // plug-in's global lock, as the manager's callers do.
    WatchGridHost h;
    WatchManagerRoute watches(h);
    CWatchManager& manager = *watches.manager;
    CWatchGrid& a = watches.OpenWatch();
    WatchRow& row = AddScript(h, a, "NSEFO", "35001");
    std::recursive_mutex watchLock;
    std::thread broadcast([&] {
        for (int i = 0; i < 200; ++i) {
            BroadCastRecord snapshot = Quote("NSEFO", "35001", 100 + i);
            // Times run from 1000 to 1199, so the last snapshot queued can be told from all the
            // earlier ones.
            snapshot.SetRecordTime(static_cast<std::uint32_t>(1000 + i));
            std::lock_guard guard(watchLock);
            manager.QueueRecord(snapshot);
        }
    });
    // The worker flushes the spreadsheet copies against the UI thread's writes.
    a.MarkExcelOpen();
    // Written by the test's thread and read by the worker, hence atomic.
    std::atomic<bool> done{false};
    std::thread worker([&] {
        // The worker flushes again and again without a pause, to meet as many of the quote writes
        // as it can.
        while (!done.load())
            FlushExcel(manager);
    });
    for (int i = 0; i < 200; ++i) {
        std::lock_guard guard(watchLock);
        manager.OnBroadCast(Quote("NSEFO", "35001", 200 + i));
    }
    // After this join all 200 snapshots have been queued, whatever order the threads ran in.
    broadcast.join();
    {
        std::lock_guard guard(watchLock);
        // A snapshot queued after the loop's last quote would still be waiting, as storing happens
        // on the next live quote. This extra quote stores it, which makes the two final checks
        // independent of timing.
        manager.OnBroadCast(Quote("NSEFO", "35001", 500));
    }
    // The flag is set after the last quote, so the worker also runs against that one. It must be
    // joined before the test ends, because destroying a joinable std::thread terminates the
    // program.
    done = true;
    worker.join();
    // The expected time is that of snapshot 199 (1000 + 199), while the price shown is the live
    // 500 and not a snapshot's.
    EXPECT_EQ(row.ReferenceRecord.RecordTime(), 1199u);
    EXPECT_EQ(CellText(row, WatchCol::LTP), "500.00");
}

TEST(WatchQuoteRefreshWidget, DeletedRowsTakeTheirSubscriptionsAndHighlightsAlong)
{
    WatchGridHost h;
    WatchManagerRoute watches(h);
    CWatchGrid& grid = watches.OpenWatch();
    WatchRow& first = AddScript(h, grid, "NSEFO", "35001");
    WatchRow& second = AddScript(h, grid, "NSEFO", "35001");
    AddScript(h, grid, "NSECM", "2885");
    // The host counts subscriptions by script key and callback address, so the function pointer is
    // turned into the same pointer type for the lookup.
    const auto* callback = reinterpret_cast<const void*>(watches.manager->Services().OnWatchRecord);
    const auto subscriptions = [&h, callback](const char* key) {
        const auto found = h.host.WatchSubscriptions.find({key, callback});
        // A missing entry counts as 0, so a released script and one never subscribed look alike.
        return found == h.host.WatchSubscriptions.end() ? 0 : found->second;
    };
    // Two rows of one script hold two subscriptions, which lets the deletion below show that it
    // gives back exactly one.
    EXPECT_EQ(subscriptions("NSEFO|35001"), 2);
    auto* firstRow = static_cast<CVRKPGridRow*>(first.GridRow);
    // The row gets a highlight and a blink before it is deleted; otherwise the checks for empty
    // lists would prove nothing.
    grid.HighlightRowUntil(firstRow, 0);
    grid.BlinkRow(firstRow, 1);
    grid.show();
    // Deletion works on the selection, so the first row has to be current before the command is
    // available.
    grid.SetCurSel(firstRow->GetId(), WatchCol::Symbol);
    ASSERT_TRUE(CanDeleteScripts(grid));

    DeleteSelectedScripts(grid);
    EXPECT_EQ(grid.GetRowCount(), 2);
    // The row is read after its deletion, so the WatchRow object has to outlive its place in the
    // grid.
    EXPECT_EQ(first.Expired, 1);
    EXPECT_EQ(subscriptions("NSEFO|35001"), 1);
    EXPECT_TRUE(grid.HighlightRows().empty());
    EXPECT_TRUE(grid.BlinkRows().empty());
    EXPECT_EQ(grid.DeletedSinceFlush(), 1);
    EXPECT_TRUE(grid.Rows().ExcelFullRefreshDue());
    EXPECT_EQ(grid.GetCurSel(), second.GridRow);  // the selection stays in its place

    // The remaining row of the same script must still get quotes after its twin gave up its
    // subscription. From 26100 the ask is 26100.5, returned for true, and the bid 26099.5,
    // returned for false.
    watches.manager->OnBroadCast(Quote("NSEFO", "35001", 26100));
    EXPECT_EQ(CellText(second, WatchCol::LTP), "26100.00");
    EXPECT_EQ(SelectedRowPrice(grid, true), 26100.5);
    EXPECT_EQ(SelectedRowPrice(grid, false), 26099.5);
    EXPECT_EQ(SelectedRowMaster(grid), second.Master);

    // The last rows go too, then nothing is left to delete; the close releases nothing twice.
    DeleteSelectedScripts(grid);
    // Two rows were left before this pair of calls. The second call finds a row to delete because
    // the selection moves on to the remaining one.
    DeleteSelectedScripts(grid);
    EXPECT_EQ(grid.GetRowCount(), 0);
    EXPECT_FALSE(CanDeleteScripts(grid));
    EXPECT_EQ(SelectedRowPrice(grid, true), 0.0);
    EXPECT_EQ(SelectedRowMaster(grid), nullptr);
    EXPECT_TRUE(h.host.WatchSubscriptions.empty());
    // A second release with nothing left must leave the host's table empty.
    grid.QuoteRefresh()->ReleaseSubscriptions();
    EXPECT_TRUE(h.host.WatchSubscriptions.empty());
}

TEST(WatchQuoteRefreshWidget, RowScrolledAwayShowsItsLatestQuoteWhenBack)
{
    WatchGridHost h;
    WatchManagerRoute watches(h);
    CWatchGrid& grid = watches.OpenWatch();
    grid.Settings().HighLowTimer = 20;
    const char* ids[] = {"35001", "35002", "40001", "40002", "40003", "40004", "40005", "40006"};
    std::vector<WatchRow*> rows;
    // The eight ids repeat five times to make 40 rows, enough to push the row added next below the
    // visible part.
    for (int i = 0; i < 40; ++i)
        rows.push_back(&AddScript(h, grid, "NSEFO", ids[i % 8]));
    WatchRow& last = AddScript(h, grid, "NSECM", "11536");
    grid.show();
    // Showing and layout are handled through events; the scroll bar has its proper range only
    // after they have run.
    QApplication::processEvents();
    grid.verticalScrollBar()->setValue(0);
    QApplication::processEvents();

    watches.manager->OnBroadCast(Quote("NSECM", "11536", 4000));
    EXPECT_EQ(CellText(last, WatchCol::LTP), "0.00");  // out of view: the quote waits
    // Each quote also raises the high, from 4002 up to 4032, so a highlight would be due if the
    // row were in view. The deferred count stays at 1 because it counts the waiting row, not its
    // four quotes.
    for (double price : {4010.0, 4020.0, 4030.0})
        watches.manager->OnBroadCast(Quote("NSECM", "11536", price));
    EXPECT_EQ(CellText(last, WatchCol::LTP), "0.00");
    EXPECT_EQ(grid.QuoteRefresh()->DeferredCount(), 1u);

    grid.scrollToBottom();
    // Bringing the row into view shows just the latest price, 4030, and takes it off the deferred
    // list.
    QApplication::processEvents();
    EXPECT_EQ(CellText(last, WatchCol::LTP), "4030.00");
    EXPECT_TRUE(grid.HighlightRows().empty());
    EXPECT_EQ(grid.QuoteRefresh()->DeferredCount(), 0u);
}

TEST(WatchQuoteRefreshWidget, RefreshedGridCapture)
{
    WatchGridHost h;
    h.hub.Options().SetIvSetting("Spot");
    WatchManagerRoute watches(h);
    CWatchGrid& grid = watches.OpenWatch();
    grid.Settings().EnableColorSymbol = true;
    grid.window()->resize(1400, 330);
    BroadCastRecord index;
    index.SetKey(ScriptKey("NSECM", "26000"));
    index.SetLastPrice(26012.35);
    index.SetBestBuyPrice(26011.9);
    index.SetBestSellPrice(26012.8);
    index.SetClose(25950.1);
    // The index record is in the host's cache before any row is added, and the rows below name
    // this index as their underlying.
    h.host.WatchCache["NSECM|26000"] = index;
    const struct {
        const char* exchange;
        const char* id;
        double last;
        // Added to last for the second quote: 35001 goes from 26080.5 to 26093.
        double move;
    } scripts[] = {
        {"NSEFO", "35001", 26080.5, 12.5}, {"NSEFO", "35002", 26190.0, -8}, {"NSEFO", "40001", 240.5, 6.2},
        {"NSEFO", "40002", 185.25, -3.1},  {"NSEFO", "40005", 160.0, 4},    {"NSEFO", "40006", 212.4, -5.5},
        {"NSECM", "26000", 26012.35, 18},  {"NSECM", "2885", 2875.4, -11},  {"NSECM", "11536", 3980.1, 22.5},
    };
    std::vector<WatchRow*> rows;
    for (const auto& s : scripts) {
        WatchRow& row = AddScript(h, grid, s.exchange, s.id);
        rows.push_back(&row);
        row.Pricing.Rate = 0.07;
        // Four days as a fraction of a year, about 0.011. The decimal point matters, since 4 / 365
        // in integers would be 0.
        row.Pricing.TimeYears = 4.0 / 365;
        row.UnderlyingMaster = h.host.FindById("NSECM", "26000");
    }
    const int shown[] = {WatchCol::Exchange, WatchCol::Symbol,     WatchCol::ExpiryDate, WatchCol::StrikePrice,
                         WatchCol::Option,   WatchCol::BuyPrice,   WatchCol::SellPrice,  WatchCol::LTP,
                         WatchCol::Percentage, WatchCol::High,     WatchCol::Low,        WatchCol::NetQty,
                         WatchCol::Iv,       WatchCol::Delta,      WatchCol::Theta,      WatchCol::BuyIv,
                         WatchCol::SellIv,   WatchCol::InTheMoney, WatchCol::Value,      WatchCol::UpdateTime};
    // Every column is set one way or the other, so the picture does not depend on which ones are
    // visible by default.
    for (int column = 0; column < kWatchColumnCount; ++column)
        grid.SetColumnVisible(column, std::find(std::begin(shown), std::end(shown), column) != std::end(shown));
    grid.show();
    QApplication::processEvents();
    for (const auto& s : scripts) {
        BroadCastRecord first = Quote(s.exchange, s.id, s.last);
        watches.manager->OnBroadCast(first);
        BroadCastRecord second = Quote(s.exchange, s.id, s.last + s.move);
        // Quote would move the close along with the price. Keeping the first close, 26079.5 for
        // 35001, lets the day's change follow the move.
        second.SetClose(first.Close());
        // Two rows make a new high or low of the day; the others move inside the range.
        if (std::strcmp(s.id, "35001") == 0)
            second.SetHigh(first.High() + 20);
        else if (std::strcmp(s.id, "2885") == 0)
            second.SetLow(first.Low() - 20);
        else {
            // The high and low end up equal to the first quote's. For 40005 the larger of 162 and
            // 164 is 164, which the cap below brings back to 162, so the row makes no new high.
            second.SetHigh(std::max(first.High(), s.last + s.move));
            second.SetLow(std::min(first.Low(), s.last + s.move));
            if (second.High() > first.High())
                second.SetHigh(first.High());
            if (second.Low() < first.Low())
                second.SetLow(first.Low());
        }
        second.SetOpenInterest(150000);
        watches.manager->OnBroadCast(second);
    }
    watches.manager->SetNetQty(ScriptKey("NSECM", "2885"), 150);
    QApplication::processEvents();
    // The two rows are 35001, whose high rises from 26082.5 to 26102.5, and 2885, whose low falls
    // from 2871.4 to 2851.4.
    EXPECT_EQ(grid.HighlightRows().size(), 2u);
    // The rows follow the order of scripts, so index 2 is 40001, priced with the rate and time set
    // above.
    EXPECT_FALSE(CellText(*rows[2], WatchCol::Iv).isEmpty());
    // Without the variable no picture is written, and the checks above still run.
    if (const char* path = std::getenv("QUOTE_REFRESH_SHOT")) {
        EXPECT_TRUE(grid.grab().save(QString::fromLocal8Bit(path)));
    }
}

}  // namespace
}  // namespace VRK::Quotix
