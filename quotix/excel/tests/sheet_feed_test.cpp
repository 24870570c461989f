/*
 * Tests that drive a sheet feed over a real sheet link whose sink only records calls. OpenExcel,
 * KeepQuote and RequestFullRefresh queue work, and Flush plays the worker's tick: it takes what is
 * queued, and the link turns it into sink calls. The tests then compare the recorded lines, or the
 * feed's enabled flag, with what they expect. Grid row 0 is sheet row 2, under the header.
 */
#include "quotix/excel/sheet_feed.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "recording_sink.h"

namespace VRK::Quotix {
namespace {

using Testing::RecordingSink;

// The log comes before the link because the sink inside the link keeps a reference to it, and
// members are destroyed in reverse order. Records point at nifty, so they must not outlive the
// fixture.
struct FeedFixture {
    RecordingSink::Log log;
    CSheetLink link{std::make_unique<RecordingSink>(log), "/app"};
    CSheetFeed feed{link};
    MasterRecord nifty{};
    const std::vector<SheetColumn> columns{{"Symbol", true, 0}, {"LTP", true, 1}};

    FeedFixture()
    {
        std::strcpy(nifty.Exchange, "NSEFO");
        std::strcpy(nifty.SecurityID, "35001");
        std::strcpy(nifty.Symbol, "NIFTY");
    }
    SheetRowRecord Record(double ltp)
    {
        SheetRowRecord r;
        r.Master = &nifty;
        r.Quote.SetLastPrice(ltp);
        return r;
    }
    std::vector<std::string> Take()
    {
        auto calls = std::move(log.Calls);
        log.Calls.clear();
        return calls;
    }
    static std::vector<std::string> Without(std::vector<std::string> calls, const std::string& part)
    {
        calls.erase(std::remove_if(calls.begin(), calls.end(),
                                   [&](const std::string& c) { return c.find(part) != std::string::npos; }),
                    calls.end());
        return calls;
    }
};

TEST(SheetFeedTest, TheExcelCommandReachesTheSheetAtTheNextTickInOrder)
{
    FeedFixture f;
    f.feed.OpenExcel("Main", f.columns, {{0, f.Record(10)}, {2, f.Record(10)}});
    EXPECT_TRUE(f.log.Calls.empty());  // nothing on the UI thread
    EXPECT_TRUE(f.feed.IsEnabled());
    f.feed.KeepQuote(f.Record(11));
    f.feed.KeepQuote(f.Record(12));
    f.feed.Flush();
    const auto calls = FeedFixture::Without(f.Take(), "clear");
    // Grid rows 0 and 2 land on sheet rows 2 and 4. Each pair of cells comes twice, once from the
    // placement and once from the first update after it.
    const std::vector<std::string> expected{
        "Attach", "OpenWorkbook /app Watch.xlsx", "SelectSheet Main", "Suspend", "R1C1 text Symbol",
        "R1C2 text LTP", "R2C1 text NIFTY", "R2C2 number 10", "R2C1 text NIFTY", "R2C2 number 10",
        "Suspend", "R4C1 text NIFTY", "R4C2 number 10", "R4C1 text NIFTY", "R4C2 number 10", "Resume",
        // only the latest quote of the script, to both of its rows
        "R2C2 number 12", "R4C2 number 12", "EndTick"};
    EXPECT_EQ(calls, expected);
}

TEST(SheetFeedTest, AFullRefreshClearsTheOldRowsBeforeTheRowsArePlacedAgain)
{
    FeedFixture f;
    f.feed.OpenExcel("Main", f.columns, {{0, f.Record(10)}, {1, f.Record(10)}});
    f.feed.Flush();
    f.Take();
    // One of two rows deleted: the grid re-queues the row left and asks to clear two rows.
    f.feed.RequestFullRefresh(2);
    f.feed.OpenExcel("Main", f.columns, {{0, f.Record(10)}});
    f.feed.Flush();
    const auto calls = f.Take();
    const auto firstRow2 = std::find(calls.begin(), calls.end(), "R2C1 text NIFTY");
    const auto lastClear3 = std::find(calls.rbegin(), calls.rend(), "R3C53 clear");
    ASSERT_NE(firstRow2, calls.end());
    ASSERT_NE(lastClear3, calls.rend());
    // base() of a reverse iterator points one past the match, so the last clear of sheet row 3
    // lies before the first text of row 2.
    EXPECT_LT(lastClear3.base() - calls.begin(), firstRow2 - calls.begin());
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "R3C1 text NIFTY"), 0);
}

TEST(SheetFeedTest, ADetachedDocumentDisablesTheFeedUntilTheNextExcelCommand)
{
    FeedFixture f;
    f.feed.OpenExcel("Main", f.columns, {{0, f.Record(10)}});
    f.feed.Flush();
    f.Take();
    f.log.FailAt = 1;
    f.log.Answer = SinkAnswer::Detached;
    f.feed.KeepQuote(f.Record(11));
    f.feed.Flush();  // the write finds the document gone
    f.feed.KeepQuote(f.Record(12));
    f.feed.Flush();  // the next update clears the enabled flag
    EXPECT_FALSE(f.feed.IsEnabled());
    f.feed.KeepQuote(f.Record(13));
    // A whole new Log also resets Gone, which would otherwise keep the sink answering Detached.
    // The quote kept before it must lead to no sink call, not even EndTick.
    f.log = RecordingSink::Log{};
    f.feed.Flush();
    EXPECT_EQ(f.Take(), std::vector<std::string>{});

    f.feed.OpenExcel("Main", f.columns, {{0, f.Record(14)}});
    f.feed.Flush();
    EXPECT_TRUE(f.feed.IsEnabled());
    EXPECT_EQ(f.Take().front(), "Attach");
}

}  // namespace
}  // namespace VRK::Quotix
