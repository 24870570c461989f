/*
 * Tests what a sheet link asks of its spreadsheet, by comparing the lines a recording sink logs.
 * The first WriteGrid after an Excel command starts the link and writes the header; it then clears
 * and places one row, and UpdateRow later rewrites the cells of that script that changed. The
 * fixture opens the link as the grid's command would, and Take cuts the log between steps.
 * Failures are injected by call number through the log, and the owner counts what the link tells
 * it.
 */
#include "quotix/excel/sheet_link.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "recording_sink.h"

namespace VRK::Quotix {
namespace {

using Testing::RecordingSink;

MasterRecord MakeMaster(const char* exchange, const char* securityId, const char* symbol)
{
    MasterRecord m{};
    std::strcpy(m.Exchange, exchange);
    std::strcpy(m.SecurityID, securityId);
    std::strcpy(m.Symbol, symbol);
    std::strcpy(m.ExpiryDate, "25DEC2026");
    // The update tests rely on these two values: a vega of 2 gives 2 * 50 = 100 per lot, and the
    // previous open interest shows as 1200.
    m.QtyMultiplier = 50;
    m.PrevOpenInterest = 1200;
    return m;
}

std::vector<SheetColumn> Columns(std::initializer_list<SheetColumn> columns) { return columns; }

// What the link tells its owner, counted.
struct RecordingOwner final : ISheetLinkOwner {
    void Notice(const std::string& text) override { notices.push_back(text); }
    void Detached() override { ++detachedNotices; }
    void HeaderWritten() override { ++headersWritten; }

    std::vector<std::string> notices;
    int detachedNotices = 0;
    int headersWritten = 0;
};

// Member order matters: the references bind to fields of owner, and the link keeps using the log
// through its sink, so both stand before the link and outlive it. The master records live here
// because row records only point at them.
struct Fixture {
    RecordingSink::Log log;
    RecordingOwner owner;
    std::vector<std::string>& notices = owner.notices;
    int& detachedNotices = owner.detachedNotices;
    CSheetLink link{std::make_unique<RecordingSink>(log), "/app", &owner};
    MasterRecord nifty = MakeMaster("NSEFO", "35001", "NIFTY");
    MasterRecord bank = MakeMaster("NSEFO", "35002", "BANKNIFTY");

    Fixture()
    {
        OpenExcel();
    }
    // What the grid's Excel command does.
    void OpenExcel()
    {
        // Close makes the link forget its start, header and placed rows, so the next WriteGrid
        // begins anew; without it a row already placed would be skipped.
        link.Close();
        link.SetWorkbookName("Watch.xlsx");
        link.SetOwnerName("Main");
        link.SetEnabled(true);
    }
    SheetRowRecord Record(const MasterRecord* master, double ltp = 0)
    {
        SheetRowRecord r;
        r.Master = master;
        r.Quote.SetLastPrice(ltp);
        return r;
    }
    // The calls since the last Take.
    std::vector<std::string> Take()
    {
        // FailAt is compared with the size of Calls, so after a Take the next call is number 1
        // again.
        std::vector<std::string> calls = std::move(log.Calls);
        log.Calls.clear();
        return calls;
    }
    static bool Has(const std::vector<std::string>& calls, const std::string& line)
    {
        return std::find(calls.begin(), calls.end(), line) != calls.end();
    }
    // Counts by substring, so a part such as R1C1 would also match R1C10; a part ending in C, such
    // as R5C, takes in the whole of one sheet row.
    static std::size_t CountWith(const std::vector<std::string>& calls, const std::string& part)
    {
        return std::count_if(calls.begin(), calls.end(),
                             [&](const std::string& c) { return c.find(part) != std::string::npos; });
    }
};

// Symbol takes sheet column 1 and LTP column 2. The symbol is written at placement and at the
// first update, so later quotes touch column 2 alone.
const std::vector<SheetColumn> kSymbolLtp = Columns({{"Symbol", true, 0}, {"LTP", true, 1}});

TEST(SheetLinkTest, StartOpensTheWorkbookInTheWorkingFolderAndTheWatchSheet)
{
    Fixture f;
    // The last argument true asks the sink to suspend updates before any cell is written; a call
    // with false leaves Suspend out.
    f.link.WriteGrid(&kSymbolLtp, f.Record(&f.nifty), 0, true);
    const auto calls = f.Take();
    ASSERT_GE(calls.size(), 4u);
    EXPECT_EQ(calls[0], "Attach");
    EXPECT_EQ(calls[1], "OpenWorkbook /app Watch.xlsx");
    EXPECT_EQ(calls[2], "SelectSheet Main");
    EXPECT_EQ(calls[3], "Suspend");
    EXPECT_TRUE(f.link.IsStarted());
    EXPECT_EQ(f.link.Start(), 0);
    EXPECT_TRUE(f.Take().empty());  // a started link calls nothing

    // The net-position workbook has no watch sheet.
    Fixture net;
    // The fixture has already set the owner name Main, yet this workbook name makes the link a
    // net-position one and it selects no such sheet.
    net.link.SetWorkbookName("NetPosition.xlsx");
    EXPECT_EQ(net.link.Start(), 0);
    EXPECT_TRUE(net.link.IsNetPosition());
    EXPECT_FALSE(Fixture::Has(net.Take(), "SelectSheet Main"));
}

TEST(SheetLinkTest, HeaderTakesTheVisibleKnownColumnsInDisplayOrder)
{
    struct Case {
        const char* name;
        std::vector<SheetColumn> columns;
        std::vector<std::string> header;
    };
    // In the first case the orders 0, 1 and 4 are left after Open is dropped as hidden and Remark
    // as unknown, and they close up to sheet columns 1, 2 and 3.
    const Case cases[] = {
        {"hidden and unknown columns take no sheet column",
         Columns({{"Exchange", true, 4}, {"Symbol", true, 0}, {"Open", false, -1}, {"Remark", true, 3},
                  {"LTP", true, 1}}),
         {"R1C1 text Symbol", "R1C2 text LTP", "R1C3 text Exchange"}},
        {"the expiry column is headed Ser/Exp", Columns({{"ExpiryDate", true, 0}, {"NetLot", true, 1}}),
         {"R1C1 text Ser/Exp"}},
        {"order -1 is dropped", Columns({{"LTP", true, -1}, {"Volume", true, 2}}), {"R1C1 text Volume"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.link.WriteGrid(&c.columns, f.Record(nullptr), 0, false);
        std::vector<std::string> header;
        for (const auto& call : f.Take())
            if (call.rfind("R1C", 0) == 0)
                header.push_back(call);
        EXPECT_EQ(header, c.header);
    }
    Fixture f;
    const int& focusReturns = f.owner.headersWritten;
    f.owner.headersWritten = 0;
    f.link.WriteGrid(&cases[0].columns, f.Record(nullptr), 0, false);
    f.link.WriteGrid(&cases[0].columns, f.Record(nullptr), 1, false);
    EXPECT_EQ(focusReturns, 1);  // one header per sheet
    EXPECT_TRUE(f.link.IsColumnShown("Symbol"));
    EXPECT_FALSE(f.link.IsColumnShown("Open"));
    EXPECT_FALSE(f.link.IsColumnShown("Nothing"));
}

TEST(SheetLinkTest, RowsArePlacedOncePerScriptAndGridRowAndOneQuoteUpdatesEach)
{
    Fixture f;
    // The sheet row is the grid row plus 2: rows 0, 1 and 3 go to 2, 3 and 5, with the header in
    // row 1.
    f.link.WriteGrid(&kSymbolLtp, f.Record(&f.nifty, 100), 0, true);
    f.link.WriteGrid(&kSymbolLtp, f.Record(&f.bank, 200), 1, true);
    f.link.WriteGrid(&kSymbolLtp, f.Record(&f.nifty, 100), 3, true);
    auto calls = f.Take();
    EXPECT_TRUE(Fixture::Has(calls, "R2C1 text NIFTY"));
    EXPECT_TRUE(Fixture::Has(calls, "R5C1 text NIFTY"));
    EXPECT_TRUE(Fixture::Has(calls, "R2C2 number 100"));
    EXPECT_EQ(Fixture::CountWith(calls, "R5C"), 53u + 1 + 1 + 1 + 1);  // cleared, placed, first, changed
    EXPECT_FALSE(Fixture::Has(calls, "R1C1 text Symbol") && Fixture::CountWith(calls, "R1C1") != 1);

    // A second placement of the same script and grid row writes nothing.
    f.link.WriteGrid(&kSymbolLtp, f.Record(&f.nifty, 100), 3, false);
    EXPECT_TRUE(f.Take().empty());

    f.link.UpdateRow(f.Record(&f.nifty, 101.5));
    calls = f.Take();
    // The quote carries no grid row; the link finds the script's rows itself and writes the
    // changed cell in both.
    EXPECT_EQ(calls, (std::vector<std::string>{"R2C2 number 101.5", "R5C2 number 101.5"}));

    // An equal LTP writes nothing.
    f.link.UpdateRow(f.Record(&f.nifty, 101.5));
    EXPECT_TRUE(f.Take().empty());
}

TEST(SheetLinkTest, ARecordWithoutMasterClearsItsRowOnly)
{
    Fixture f;
    f.link.WriteGrid(&kSymbolLtp, f.Record(&f.nifty), 0, false);
    f.Take();
    f.link.WriteGrid(&kSymbolLtp, f.Record(nullptr), 4, false);
    const auto calls = f.Take();
    ASSERT_EQ(calls.size(), 53u);
    for (int column = 1; column <= 53; ++column)
        EXPECT_EQ(calls[column - 1], RecordingSink::Cell(6, column) + " clear");
}

TEST(SheetLinkTest, UpdateValuesByColumnRule)
{
    const auto columns = Columns({{"LTP", true, 0},
                                  {"Percentage", true, 1},
                                  {"TradedTime", true, 2},
                                  {"VegaLot", true, 3},
                                  {"NetQty", true, 4},
                                  {"FloorPrice", true, 5},
                                  {"PrevOI", true, 6}});
    Fixture f;
    SheetRowRecord placed = f.Record(&f.nifty, 10);
    // Placement writes this 7 as it stands; updates do not look at it and compute vega times the
    // lot multiplier instead.
    placed.VegaLot = 7;
    f.link.WriteGrid(&columns, placed, 0, false);
    auto calls = f.Take();
    EXPECT_TRUE(Fixture::Has(calls, "R2C4 number 7"));        // placed per-lot value as the grid gave it
    EXPECT_TRUE(Fixture::Has(calls, "R2C7 number 0"));        // placed: the record's previous OI
    EXPECT_TRUE(Fixture::Has(calls, "R2C7 number 1200"));     // first update: the master's
    EXPECT_TRUE(Fixture::Has(calls, "R2C3 text 05:30:00"));   // traded time 0 in Asia/Kolkata

    struct Case {
        const char* name;
        void (*change)(SheetRowRecord&);
        std::vector<std::string> expected;
    };
    // Each case changes at most one field of the base record. The time in column 3 and the floor
    // price in column 6 are rewritten on every update, so they stand in all the lists.
    const Case cases[] = {
        {"nothing changed: only the every-tick columns",
         [](SheetRowRecord&) {},
         {"R2C3 text 05:30:00", "R2C6 number 0"}},
        {"percentage stays a number with two decimals",
         [](SheetRowRecord& r) { r.Percentage = 1.5; },
         {"R2C2 0.00 1.5", "R2C3 text 05:30:00", "R2C6 number 0"}},
        {"per-lot vega is vega times the lot multiplier",
         [](SheetRowRecord& r) { r.Vega = 2; },
         {"R2C3 text 05:30:00", "R2C4 number 100", "R2C6 number 0"}},
        {"net quantity is an integer",
         [](SheetRowRecord& r) { r.NetQty = -25; },
         {"R2C3 text 05:30:00", "R2C5 integer -25", "R2C6 number 0"}},
        {"a NaN is written every tick as an empty cell",
         [](SheetRowRecord& r) { r.Quote.SetLastPrice(std::numeric_limits<double>::quiet_NaN()); },
         {"R2C1 number empty", "R2C3 text 05:30:00", "R2C6 number 0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The second tick sends the same record. Its calls are compared for the NaN case alone:
        // NaN never equals the value stored before, so the cell is written again.
        for (int tick = 0; tick < 2; ++tick) {
            SheetRowRecord r = f.Record(&f.nifty, 10);
            c.change(r);
            f.link.UpdateRow(r);
            auto got = f.Take();
            auto want = c.expected;
            std::sort(got.begin(), got.end());
            std::sort(want.begin(), want.end());
            if (tick == 0 || std::string(c.name).find("NaN") != std::string::npos) {
                EXPECT_EQ(got, want);
            }
        }
        // Back to the base values so the next case starts from the same recorded row.
        f.link.UpdateRow(f.Record(&f.nifty, 10));
        f.Take();
    }
}

TEST(SheetLinkTest, DetachStopsEveryWriteUntilTheNextExcelCommand)
{
    Fixture f;
    f.link.WriteGrid(&kSymbolLtp, f.Record(&f.nifty, 1), 0, false);
    f.Take();
    f.log.FailAt = 1;
    f.log.Answer = SinkAnswer::Detached;
    f.link.UpdateRow(f.Record(&f.nifty, 2));
    EXPECT_EQ(f.Take(), (std::vector<std::string>{"R2C2 number 2", "Release"}));
    EXPECT_EQ(f.detachedNotices, 1);
    // A detach releases the sheet at once but leaves both flags as they were; the enabled flag
    // falls only with the calls below.
    EXPECT_TRUE(f.link.IsStarted());
    EXPECT_TRUE(f.link.IsEnabled());

    // Suspend is the one call that still goes out, and its answer ends the placement; the update
    // after it writes nothing.
    f.link.WriteGrid(&kSymbolLtp, f.Record(&f.nifty, 3), 1, true);
    f.link.UpdateRow(f.Record(&f.nifty, 4));
    auto calls = f.Take();
    EXPECT_EQ(calls, (std::vector<std::string>{"Suspend"}));
    EXPECT_FALSE(f.link.IsEnabled());

    // The Excel command starts over: a new start, a new header, the row placed again.
    f.log = RecordingSink::Log{};
    f.OpenExcel();
    f.link.WriteGrid(&kSymbolLtp, f.Record(&f.nifty, 5), 0, false);
    calls = f.Take();
    EXPECT_TRUE(Fixture::Has(calls, "Attach"));
    EXPECT_TRUE(Fixture::Has(calls, "R1C1 text Symbol"));
    EXPECT_TRUE(Fixture::Has(calls, "R2C2 number 5"));
}

TEST(SheetLinkTest, AFailedWriteEndsThatPlacementQuietly)
{
    // With the header written and no Suspend, the placement makes 57 calls: 53 clears, two placed
    // cells and two from the first update. Calls 5 and 30 fail among the clears, 57 on the last
    // write.
    for (std::size_t n : {5u, 30u, 57u}) {
        SCOPED_TRACE(n);
        Fixture f;
        f.link.WriteGrid(&kSymbolLtp, f.Record(&f.nifty, 1), 0, false);  // calls 1-3 start, 4-5 header
        f.Take();
        f.log.FailAt = n;  // counted from the start of the log, which now holds nothing
        f.link.WriteGrid(&kSymbolLtp, f.Record(&f.bank, 2), 1, false);
        EXPECT_EQ(f.log.Calls.size(), n);
        EXPECT_TRUE(f.notices.empty());
        f.log = RecordingSink::Log{};
        // Not placed again; the link goes on with other rows and updates.
        f.link.WriteGrid(&kSymbolLtp, f.Record(&f.bank, 2), 1, false);
        EXPECT_TRUE(f.Take().empty());
        f.link.UpdateRow(f.Record(&f.nifty, 9));
        EXPECT_EQ(f.Take(), (std::vector<std::string>{"R2C2 number 9"}));
    }
}

TEST(SheetLinkTest, FullRefreshClearsRemovedRows)
{
    Fixture f;
    for (int row = 0; row < 3; ++row)
        f.link.WriteGrid(&kSymbolLtp, f.Record(&f.nifty, 1), row, true);
    f.link.Close();  // a deletion re-queues: the link is closed and the rows placed again
    f.Take();
    // Full refresh over row count 2 plus 1 removed: empty records for 0..2, then the two rows.
    for (int row = 0; row < 3; ++row)
        f.link.WriteGrid(&kSymbolLtp, f.Record(nullptr), row, true);
    f.link.WriteGrid(&kSymbolLtp, f.Record(&f.nifty, 1), 0, true);
    f.link.WriteGrid(&kSymbolLtp, f.Record(&f.bank, 1), 1, true);
    const auto calls = f.Take();
    // Sheet row 4 is grid row 2: the empty record clears it and nothing is placed there
    // afterwards, so the 53 clears are all it gets.
    EXPECT_EQ(Fixture::CountWith(calls, "R4C"), 53u);
    EXPECT_EQ(Fixture::CountWith(calls, "R4C1 clear"), 1u);
    EXPECT_TRUE(Fixture::Has(calls, "R3C1 text BANKNIFTY"));
}

TEST(SheetLinkTest, AFailedStartGivesOneNoticeAndNoRetryUntilTheNextCommand)
{
    Fixture f;
    f.log.FailAt = 1;
    f.link.WriteGrid(&kSymbolLtp, f.Record(&f.nifty), 0, true);
    f.link.WriteGrid(&kSymbolLtp, f.Record(&f.nifty), 1, true);
    f.link.UpdateRow(f.Record(&f.nifty));
    // The failed start is remembered: the second WriteGrid and the update reach neither Attach nor
    // a cell.
    EXPECT_EQ(f.Take(), (std::vector<std::string>{"Attach"}));
    EXPECT_EQ(f.notices.size(), 1u);
    // Take emptied the log, so the next Attach would be call 1 and fail again if FailAt stayed.
    f.log.FailAt = 0;
    f.OpenExcel();
    f.link.WriteGrid(&kSymbolLtp, f.Record(&f.nifty), 0, true);
    EXPECT_TRUE(f.link.IsStarted());
}

TEST(SheetLinkTest, NetQuantityCellsGoToColumn21WhereChanged)
{
    Fixture f;
    f.link.WriteGrid(&kSymbolLtp, f.Record(&f.nifty), 0, false);
    f.link.WriteGrid(&kSymbolLtp, f.Record(&f.nifty), 2, false);
    f.Take();
    ScriptKey key;
    std::strcpy(key.Exchange, "NSEFO");
    std::strcpy(key.SecurityID, "35001");
    // Column 21 is fixed and does not depend on the shown columns, here only two. The key finds
    // grid rows 0 and 2, so sheet rows 2 and 4 are written; the second call has the same 75 and
    // writes nothing.
    f.link.SetNetQtyCells(key, 75);
    f.link.SetNetQtyCells(key, 75);
    EXPECT_EQ(f.Take(), (std::vector<std::string>{"R2C21 integer 75", "R4C21 integer 75"}));
}

}  // namespace
}  // namespace VRK::Quotix
