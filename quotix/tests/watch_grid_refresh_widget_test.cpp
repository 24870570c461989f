// Live quotes in watch grid windows offscreen over the fake host: the manager's fan-out over
// three open grids (a queued snapshot stored before the next quote, net quantities, blinks,
// the spreadsheet flush, the security-id switch), a row scrolled away that shows its latest
// quote without a highlight when it comes back, and a refreshed grid captured when
// QUOTE_REFRESH_SHOT names a file.
#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollBar>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <mutex>
#include <thread>

#include "fake_host.h"
#include "quotix/grid/watch_grid.h"
#include "quotix/grid/watch_grid_refresh.h"
#include "quotix/shell/watch_data_hub.h"
#include "ui/dll_comman.h"
#include "ui/message_box.h"

namespace VRK::Quotix {
namespace {

using Testing::FakeHost;
using UI::CVRKPGridRow;

constexpr std::int64_t kNow = 1'766'300'000;  // 21 Dec 2025, before the fake's December expiry

void EnsureApp()
{
    static int argc = 1;
    static char name[] = "quotix_tests";
    static char* argv[] = {name, nullptr};
    if (QApplication::instance() == nullptr)
        new QApplication(argc, argv);
}

int PluginMessage(KorvuMessageView*) { return 1; }
void WatchRecordCallback(const KorvuBroadCastRecord*) {}

struct Host {
    Host()
    {
        EnsureApp();
        table.Bind(host.Resolver());
        table.SetMessageBox(&box);
    }
    WatchGridServices Services()
    {
        WatchGridServices services;
        services.Host = &table;
        services.Hub = &hub;
        services.Options = &options;
        services.Clock = [this] { return now; };
        services.OnPluginMessage = &PluginMessage;
        services.OnWatchRecord = &WatchRecordCallback;
        return services;
    }
    FakeHost host;
    UI::CVRKDLLComman table;
    UI::CScriptedMessageBox box;
    CWatchDataHub hub{table};
    GlobalWatchOptions options;
    std::int64_t now = kNow;
};

struct Watch {
    explicit Watch(Host& h) : host(h), grid(h.Services(), nullptr)
    {
        EXPECT_EQ(grid.OnCreate(), 0);
        grid.resize(900, 400);
    }
    WatchRow& Add(const char* exchange, const char* id)
    {
        WatchRow row;
        row.Key = ScriptKey(exchange, id);
        row.SetMaster(host.host.FindById(exchange, id));
        grid.Rows().AddScriptRow(row, false, false);
        return grid.Rows().Tables.RowTable().rbegin()->second;
    }
    QString Cell(const WatchRow& row, int column)
    {
        return static_cast<CVRKPGridRow*>(row.GridRow)->GetItem(column)->text;
    }
    Host& host;
    CWatchGrid grid;
};

BroadCastRecord Quote(const char* exchange, const char* id, double last)
{
    BroadCastRecord record;
    record.SetKey(ScriptKey(exchange, id));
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

TEST(WatchFanOut, ReachesEveryOpenGrid)
{
    Host h;
    Watch a(h), b(h), c(h);
    WatchRow& aFuture = a.Add("NSEFO", "35001");
    WatchRow& aCash = a.Add("NSECM", "2885");
    WatchRow& bFuture = b.Add("NSEFO", "35001");
    WatchRow& cCash = c.Add("NSECM", "2885");
    CWatchGrid* grids[] = {&a.grid, &b.grid, &c.grid};
    CWatchFanOut fanOut;

    // A 5158 snapshot waits for the next live quote, which stores it into its rows first.
    BroadCastRecord snapshot = Quote("NSEFO", "35001", 100);
    snapshot.SetRecordTime(77);
    fanOut.QueueRecord(snapshot);
    EXPECT_EQ(fanOut.PendingRecords().size(), 1u);
    fanOut.OnBroadCast(grids, Quote("NSECM", "2885", 2500));
    EXPECT_TRUE(fanOut.PendingRecords().empty());
    EXPECT_EQ(aFuture.ReferenceRecord.RecordTime(), 77u);
    EXPECT_EQ(bFuture.ReferenceRecord.RecordTime(), 77u);
    EXPECT_EQ(a.Cell(aFuture, WatchCol::LTP), "0.00");  // stored, not shown
    EXPECT_EQ(a.Cell(aCash, WatchCol::LTP), "2500.00");
    EXPECT_EQ(c.Cell(cCash, WatchCol::LTP), "2500.00");

    CWatchFanOut::SetNetQty(grids, ScriptKey("NSECM", "2885"), -40);
    EXPECT_EQ(a.Cell(aCash, WatchCol::NetQty), "-40");
    EXPECT_EQ(c.Cell(cCash, WatchCol::NetQty), "-40");
    CWatchFanOut::HighlightScript(grids, ScriptKey("NSECM", "2885"));
    EXPECT_EQ(a.grid.BlinkRows.size(), 1u);
    EXPECT_EQ(c.grid.BlinkRows.size(), 1u);
    EXPECT_TRUE(b.grid.BlinkRows.empty());
    for (int tick = 0; tick < 3; ++tick)
        CWatchFanOut::UpdateHighlights(grids);
    EXPECT_TRUE(a.grid.BlinkRows.empty());

    // The worker's round empties what an idle link would have written.
    a.grid.ExcelOn = true;
    fanOut.OnBroadCast(grids, Quote("NSECM", "2885", 2501));
    EXPECT_EQ(a.grid.QuoteRefresh->Excel()->Pending.size(), 1u);
    EXPECT_TRUE(c.grid.QuoteRefresh->Excel()->Pending.empty());
    CWatchFanOut::FlushExcel(grids);
    EXPECT_TRUE(a.grid.QuoteRefresh->Excel()->Pending.empty());

    h.options.SecurityIdEditable = true;
    CWatchFanOut::ApplySecurityIdEditable(grids);
    EXPECT_TRUE(static_cast<CVRKPGridRow*>(bFuture.GridRow)->GetItem(WatchCol::SecurityID)->editable);
}

TEST(WatchFanOut, SnapshotsQueuedFromTheBroadcastThread)
{
    // 5158 arrives on the broadcast thread while the UI thread refreshes; both hold the
    // plug-in's global lock, as the manager's callers do.
    Host h;
    Watch a(h);
    WatchRow& row = a.Add("NSEFO", "35001");
    CWatchGrid* grids[] = {&a.grid};
    CWatchFanOut fanOut;
    std::recursive_mutex watchLock;
    std::thread broadcast([&] {
        for (int i = 0; i < 200; ++i) {
            BroadCastRecord snapshot = Quote("NSEFO", "35001", 100 + i);
            snapshot.SetRecordTime(static_cast<std::uint32_t>(1000 + i));
            std::lock_guard guard(watchLock);
            fanOut.QueueRecord(snapshot);
        }
    });
    // The worker flushes the spreadsheet copies against the UI thread's writes.
    a.grid.ExcelOn = true;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        while (!done.load())
            a.grid.QuoteRefresh->FlushExcel();
    });
    for (int i = 0; i < 200; ++i) {
        std::lock_guard guard(watchLock);
        fanOut.OnBroadCast(grids, Quote("NSEFO", "35001", 200 + i));
    }
    broadcast.join();
    {
        std::lock_guard guard(watchLock);
        fanOut.OnBroadCast(grids, Quote("NSEFO", "35001", 500));
    }
    done = true;
    worker.join();
    EXPECT_TRUE(fanOut.PendingRecords().empty());
    EXPECT_EQ(row.ReferenceRecord.RecordTime(), 1199u);
    EXPECT_EQ(a.Cell(row, WatchCol::LTP), "500.00");
}

TEST(WatchQuoteRefreshWidget, DeletedRowsTakeTheirSubscriptionsAndHighlightsAlong)
{
    Host h;
    Watch w(h);
    WatchRow& first = w.Add("NSEFO", "35001");
    WatchRow& second = w.Add("NSEFO", "35001");
    w.Add("NSECM", "2885");
    const auto subscriptions = [&h](const char* key) {
        const auto found = h.host.WatchSubscriptions.find({key, reinterpret_cast<const void*>(&WatchRecordCallback)});
        return found == h.host.WatchSubscriptions.end() ? 0 : found->second;
    };
    EXPECT_EQ(subscriptions("NSEFO|35001"), 2);
    auto* firstRow = static_cast<CVRKPGridRow*>(first.GridRow);
    w.grid.HighlightRows[firstRow] = 0;
    w.grid.BlinkRows[firstRow] = 1;
    w.grid.show();
    w.grid.SetCurSel(firstRow->GetId(), WatchCol::Symbol);
    ASSERT_TRUE(CanDeleteScripts(w.grid));

    DeleteSelectedScripts(w.grid);
    EXPECT_EQ(w.grid.GetRowCount(), 2);
    EXPECT_EQ(first.Expired, 1);
    EXPECT_EQ(subscriptions("NSEFO|35001"), 1);
    EXPECT_TRUE(w.grid.HighlightRows.empty());
    EXPECT_TRUE(w.grid.BlinkRows.empty());
    EXPECT_EQ(w.grid.DeletedSinceFlush, 1);
    EXPECT_TRUE(w.grid.Rows().ExcelFullRefresh);
    EXPECT_EQ(w.grid.GetCurSel(), second.GridRow);  // the selection stays in its place

    CWatchGrid* grids[] = {&w.grid};
    CWatchFanOut fanOut;
    fanOut.OnBroadCast(grids, Quote("NSEFO", "35001", 26100));
    EXPECT_EQ(w.Cell(second, WatchCol::LTP), "26100.00");
    EXPECT_EQ(SelectedRowPrice(w.grid, true), 26100.5);
    EXPECT_EQ(SelectedRowPrice(w.grid, false), 26099.5);
    EXPECT_EQ(SelectedRowMaster(w.grid), second.Master);

    // The last rows go too, then nothing is left to delete; the close releases nothing twice.
    DeleteSelectedScripts(w.grid);
    DeleteSelectedScripts(w.grid);
    EXPECT_EQ(w.grid.GetRowCount(), 0);
    EXPECT_FALSE(CanDeleteScripts(w.grid));
    EXPECT_EQ(SelectedRowPrice(w.grid, true), 0.0);
    EXPECT_EQ(SelectedRowMaster(w.grid), nullptr);
    EXPECT_TRUE(h.host.WatchSubscriptions.empty());
    w.grid.QuoteRefresh->ReleaseSubscriptions();
    EXPECT_TRUE(h.host.WatchSubscriptions.empty());
}

TEST(WatchQuoteRefreshWidget, RowScrolledAwayShowsItsLatestQuoteWhenBack)
{
    Host h;
    Watch w(h);
    w.grid.Settings().HighLowTimer = 20;
    const char* ids[] = {"35001", "35002", "40001", "40002", "40003", "40004", "40005", "40006"};
    std::vector<WatchRow*> rows;
    for (int i = 0; i < 40; ++i)
        rows.push_back(&w.Add("NSEFO", ids[i % 8]));
    WatchRow& last = w.Add("NSECM", "11536");
    w.grid.show();
    QApplication::processEvents();
    w.grid.verticalScrollBar()->setValue(0);
    QApplication::processEvents();

    CWatchGrid* grids[] = {&w.grid};
    CWatchFanOut fanOut;
    fanOut.OnBroadCast(grids, Quote("NSECM", "11536", 4000));
    EXPECT_EQ(w.Cell(last, WatchCol::LTP), "0.00");  // out of view: the quote waits
    for (double price : {4010.0, 4020.0, 4030.0})
        fanOut.OnBroadCast(grids, Quote("NSECM", "11536", price));
    EXPECT_EQ(w.Cell(last, WatchCol::LTP), "0.00");
    EXPECT_EQ(w.grid.QuoteRefresh->DeferredCount(), 1u);

    w.grid.scrollToBottom();
    QApplication::processEvents();
    EXPECT_EQ(w.Cell(last, WatchCol::LTP), "4030.00");
    EXPECT_TRUE(w.grid.HighlightRows.empty());
    EXPECT_EQ(w.grid.QuoteRefresh->DeferredCount(), 0u);
}

TEST(WatchQuoteRefreshWidget, RefreshedGridCapture)
{
    Host h;
    h.options.SetIvSetting("Spot");
    Watch w(h);
    w.grid.Settings().EnableColorSymbol = true;
    w.grid.resize(1400, 330);
    BroadCastRecord index;
    index.SetKey(ScriptKey("NSECM", "26000"));
    index.SetLastPrice(26012.35);
    index.SetBestBuyPrice(26011.9);
    index.SetBestSellPrice(26012.8);
    index.SetClose(25950.1);
    h.host.WatchCache["NSECM|26000"] = index;
    const struct {
        const char* exchange;
        const char* id;
        double last;
        double move;
    } scripts[] = {
        {"NSEFO", "35001", 26080.5, 12.5}, {"NSEFO", "35002", 26190.0, -8}, {"NSEFO", "40001", 240.5, 6.2},
        {"NSEFO", "40002", 185.25, -3.1},  {"NSEFO", "40005", 160.0, 4},    {"NSEFO", "40006", 212.4, -5.5},
        {"NSECM", "26000", 26012.35, 18},  {"NSECM", "2885", 2875.4, -11},  {"NSECM", "11536", 3980.1, 22.5},
    };
    for (const auto& s : scripts) {
        WatchRow& row = w.Add(s.exchange, s.id);
        row.Pricing.Rate = 0.07;
        row.Pricing.TimeYears = 4.0 / 365;
        row.UnderlyingMaster = h.host.FindById("NSECM", "26000");
    }
    const int shown[] = {WatchCol::Exchange, WatchCol::Symbol,     WatchCol::ExpiryDate, WatchCol::StrikePrice,
                         WatchCol::Option,   WatchCol::BuyPrice,   WatchCol::SellPrice,  WatchCol::LTP,
                         WatchCol::Percentage, WatchCol::High,     WatchCol::Low,        WatchCol::NetQty,
                         WatchCol::Iv,       WatchCol::Delta,      WatchCol::Theta,      WatchCol::BuyIv,
                         WatchCol::SellIv,   WatchCol::InTheMoney, WatchCol::Value,      WatchCol::UpdateTime};
    for (int column = 0; column < kWatchColumnCount; ++column)
        w.grid.SetColumnVisible(column, std::find(std::begin(shown), std::end(shown), column) != std::end(shown));
    w.grid.show();
    QApplication::processEvents();
    CWatchGrid* grids[] = {&w.grid};
    CWatchFanOut fanOut;
    for (const auto& s : scripts) {
        BroadCastRecord first = Quote(s.exchange, s.id, s.last);
        fanOut.OnBroadCast(grids, first);
        BroadCastRecord second = Quote(s.exchange, s.id, s.last + s.move);
        second.SetClose(first.Close());
        // Two rows make a new high or low of the day; the others move inside the range.
        if (std::strcmp(s.id, "35001") == 0)
            second.SetHigh(first.High() + 20);
        else if (std::strcmp(s.id, "2885") == 0)
            second.SetLow(first.Low() - 20);
        else {
            second.SetHigh(std::max(first.High(), s.last + s.move));
            second.SetLow(std::min(first.Low(), s.last + s.move));
            if (second.High() > first.High())
                second.SetHigh(first.High());
            if (second.Low() < first.Low())
                second.SetLow(first.Low());
        }
        second.SetOpenInterest(150000);
        fanOut.OnBroadCast(grids, second);
    }
    CWatchFanOut::SetNetQty(grids, ScriptKey("NSECM", "2885"), 150);
    QApplication::processEvents();
    EXPECT_EQ(w.grid.HighlightRows.size(), 2u);
    EXPECT_FALSE(static_cast<CVRKPGridRow*>(w.grid.Rows().Tables.RowTable().at(2).GridRow)
                     ->GetItem(WatchCol::Iv)
                     ->text.isEmpty());
    if (const char* path = std::getenv("QUOTE_REFRESH_SHOT")) {
        EXPECT_TRUE(w.grid.grab().save(QString::fromLocal8Bit(path)));
    }
}

}  // namespace
}  // namespace VRK::Quotix
