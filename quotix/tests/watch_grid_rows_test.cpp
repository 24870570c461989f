// Row creation over the fake host, a plain grid model and a recording view: the identity
// fill (edit rights, option and expiry cells, the lot rule, the net quantity in both
// modes, days to expiry and the host's days entry, the position query), bad master
// values, where the three inserts and the empty rows land, the refusals of a sorted grid,
// expired contracts with roll-over off, and the monthly and weekly roll-over.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/text_util.h"
#include "fake_host.h"
#include "quotix/grid/watch_grid_functions.h"
#include "quotix/grid/watch_grid_rows.h"
#include "quotix/shell/watch_data_hub.h"
#include "quotix/tests/watch_grid_fixture.h"
#include "ui/grid/grid_model.h"
#include "ui/host_api_table.h"

namespace VRK::Quotix {
namespace {

using Testing::FakeHost;
using UI::CVRKPGridRow;

// 20 January 2027, 10:00 IST.
constexpr std::int64_t kNow = 1'800'419'400;

struct RecordingView : IWatchGridView {
    explicit RecordingView(UI::CVRKPGridModel& model) : model(model) {}
    CVRKPGridRow* CurrentRow() const override { return current; }
    bool IsSortedOrGrouped() const override { return sorted; }
    void ShowRefusal(const std::u16string& text) override { refusals.push_back(text); }
    void SelectCell(CVRKPGridRow* row, int column, bool focus) override
    {
        current = row;
        currentColumn = column;
        focused = focused || focus;
    }
    void BeginKeyEdit(CVRKPGridRow* row, int column) override { edits.emplace_back(row, column); }
    void RedrawRow(CVRKPGridRow*) override { ++redraws; }
    void AdjustLayout() override {}
    std::u16string GridWatchName() const override { return name; }

    UI::CVRKPGridModel& model;
    std::u16string name;
    CVRKPGridRow* current = nullptr;
    int currentColumn = -1;
    bool sorted = false;
    bool focused = false;
    std::vector<std::u16string> refusals;
    std::vector<std::pair<CVRKPGridRow*, int>> edits;
    int redraws = 0;
};

// The rows over the shared host, hub and options, without a grid window.
struct Grid : Testing::WatchGridHost {
    UI::CVRKPGridModel model;
    RecordingView view{model};
    std::unique_ptr<CWatchGridRows> rows;

    Grid()
    {
        now = kNow;
        for (int c = 0; c < kWatchColumnCount; ++c)
            model.InsertColumn(c, QString::number(c), -1);
        rows = std::make_unique<CWatchGridRows>(model, view, table, &hub, nullptr, options, [this] { return now; });
    }
    const MasterRecord* Master(const char* exchange, const char* id) { return host.FindById(exchange, id); }
    MasterRecord* Edit(const char* id)
    {
        for (auto& m : host.Masters)
            if (std::strcmp(m.SecurityID, id) == 0)
                return &m;
        return nullptr;
    }
    static WatchRow Row(const MasterRecord* master)
    {
        WatchRow row;
        if (master != nullptr) {
            row.Key = ScriptKey(master->Exchange, master->SecurityID);
            row.SetMaster(master);
        }
        return row;
    }
    QString Cell(int position, int column) const { return model.GetRow(position)->GetItem(column)->Text(); }
    const CVRKPGridRow* At(int position) const { return model.GetRow(position); }
    std::vector<std::string> Ids() const
    {
        std::vector<std::string> ids;
        for (int r = 0; r < model.rowCount(); ++r)
            ids.push_back(model.GetRow(r)->GetItem(WatchCol::SecurityID)->Text().toStdString());
        return ids;
    }
    int Count(std::uint16_t code) const
    {
        return static_cast<int>(std::count(host.PluginMessages.begin(), host.PluginMessages.end(), code));
    }
};

// The grid's name is read when a script subscribes, so a watch renamed "TBT" after its rows
// were made subscribes by the master's own key at once.
TEST(WatchGridRows, ATbtWatchOfUserTypeFourteenSubscribesByTheMastersOwnKey)
{
    Grid g;
    MasterRecord* master = g.Edit("35001");
    ASSERT_NE(master, nullptr);
    std::strcpy(master->QuoteExchange, "NSECM");
    std::strcpy(master->QuoteSecurityID, "26000");
    g.hub.SetUserKind(14);
    WatchRow quoted = Grid::Row(master);
    g.rows->SubscribeScript(quoted, false);
    EXPECT_EQ(quoted.Key, ScriptKey("NSECM", "26000"));

    g.view.name = u"TBT";
    WatchRow own = Grid::Row(master);
    g.rows->SubscribeScript(own, false);
    EXPECT_EQ(own.Key, ScriptKey("NSEFO", "35001"));

    g.hub.SetUserKind(0);
    WatchRow other = Grid::Row(master);
    g.rows->SubscribeScript(other, false);
    EXPECT_EQ(other.Key, ScriptKey("NSECM", "26000"));
}

TEST(WatchGridRows, IdentityFillOfFuturesOptionsAndCash)
{
    Grid g;
    WatchRow future = Grid::Row(g.Master("NSEFO", "35001"));
    WatchRow call = Grid::Row(g.Master("NSEFO", "40002"));
    WatchRow cash = Grid::Row(g.Master("NSECM", "2885"));
    g.rows->AddScriptRow(future, false, false);
    g.rows->AddScriptRow(call, false, false);
    g.rows->AddScriptRow(cash, false, false);
    ASSERT_EQ(g.model.rowCount(), 3);

    // A future: no "OPT", so strike and option are read-only; "XX" leaves them empty.
    EXPECT_TRUE(g.rows->IsReadOnly(g.At(0), WatchCol::StrikePrice));
    EXPECT_TRUE(g.rows->IsReadOnly(g.At(0), WatchCol::Option));
    EXPECT_FALSE(g.rows->IsReadOnly(g.At(0), WatchCol::RollOver));
    EXPECT_EQ(g.Cell(0, WatchCol::Option), "");
    EXPECT_EQ(g.Cell(0, WatchCol::StrikePrice), "");
    EXPECT_EQ(g.Cell(0, WatchCol::Symbol), "NIFTY");
    EXPECT_EQ(g.Cell(0, WatchCol::IssueEndDate), "25DEC2025");  // the fake master's first expiry, in UTC
    EXPECT_EQ(g.Cell(0, WatchCol::Separator), "|");
    // An option keeps both editable and shows its strike.
    EXPECT_FALSE(g.rows->IsReadOnly(g.At(1), WatchCol::StrikePrice));
    EXPECT_EQ(g.Cell(1, WatchCol::Option), "CE");
    EXPECT_EQ(g.Cell(1, WatchCol::StrikePrice), "26000.00");
    EXPECT_EQ(g.Cell(1, WatchCol::SecurityType), "OPTIDX");
    // Cash: no expiry, so the roll-over cell is read-only and the last trading date empty.
    EXPECT_TRUE(g.rows->IsReadOnly(g.At(2), WatchCol::RollOver));
    EXPECT_EQ(g.Cell(2, WatchCol::IssueEndDate), "");
    // Edit rights: only the security id, and only with the option.
    EXPECT_FALSE(g.At(0)->GetItem(WatchCol::Symbol)->editable);
    EXPECT_FALSE(g.At(0)->GetItem(WatchCol::SecurityID)->editable);

    // Every resolved row asked for its position, was indexed under its quote key.
    EXPECT_EQ(g.Count(kCodePositionQuery), 3);
    EXPECT_EQ(g.rows->Tables().RowsByKey().size(), 3u);
    EXPECT_EQ(g.rows->Tables().FindRowByGridRow(g.At(1))->Master, g.Master("NSEFO", "40002"));
    EXPECT_FALSE(g.rows->IsModified() == false);
}

TEST(WatchGridRows, OrderAndNetQuantitiesFollowTheLotRule)
{
    struct Case {
        double lot;
        std::int32_t order;
        std::int32_t kept;
        bool qtyMode;
        std::int32_t net;
        const char* netText;
    };
    const Case cases[] = {
        {50, 75, 0, false, 70, "1.40"}, {50, 100, 100, true, 70, "70"},  {0.5, 75, 75, false, 70, "70"},
        {0, 75, 75, false, 70, "70"},   {50, 75, 0, false, 0, ""},       {50, 50, 50, false, -100, "-2"},
    };
    for (const Case& c : cases) {
        Grid g;
        g.Edit("35002")->QtyMultiplier = c.lot;
        g.host.Positions["NSEFO|35002"] = {c.net, 0.0};
        g.rows->SetQtyMode(c.qtyMode);
        if (c.net != 0) {
            // The hub already holds the quantity the host told it.
            g.hub.QueuePositionUpdate(ScriptKey("NSEFO", "35002"), c.net, 1, 0);
            g.hub.DrainPositionQueue();
        }
        WatchRow row = Grid::Row(g.Master("NSEFO", "35002"));
        row.OrderQty = c.order;
        g.rows->AddScriptRow(row, false, false);
        EXPECT_EQ(g.rows->Tables().RowTable().at(0).OrderQty, c.kept) << c.lot << " " << c.order;
        EXPECT_EQ(g.Cell(0, WatchCol::OrderQty), QString::number(c.kept));
        EXPECT_EQ(g.Cell(0, WatchCol::NetQty), c.netText) << c.lot << " " << c.net;
    }
}

TEST(WatchGridRows, BadMasterValuesLeaveCellsBlank)
{
    Grid g;
    MasterRecord* option = g.Edit("40001");
    option->Multiplier = -5;
    option->QtyMultiplier = std::nan("");
    option->StrikePrice = std::nan("");
    MasterRecord* future = g.Edit("35002");
    future->Multiplier = 0;
    future->QtyMultiplier = 0;
    WatchRow a = Grid::Row(option);
    a.OrderQty = 30;
    WatchRow b = Grid::Row(future);
    b.OrderQty = 30;
    g.rows->AddScriptRow(a, false, false);
    g.rows->AddScriptRow(b, false, false);
    EXPECT_EQ(g.Cell(0, WatchCol::LotSize), "");
    EXPECT_EQ(g.Cell(0, WatchCol::StrikePrice), "");
    EXPECT_EQ(g.Cell(0, WatchCol::OrderQty), "30");
    EXPECT_EQ(g.Cell(1, WatchCol::LotSize), "");
    EXPECT_EQ(g.rows->Tables().RowTable().at(0).Pricing.Strike, 0.0);
}

TEST(WatchGridRows, PricingInputsAndTheHostsDaysEntry)
{
    Grid g;
    g.host.Rates["NSEFO|OPTIDX"] = 7.0;
    g.hub.LoadInterestRate("NSEFO", "OPTIDX");
    KorvuDTEEntry entry{};
    std::strcpy(entry.Segment, "NSEFO");
    entry.DaysLimit = 400;
    entry.Interval = 15;
    entry.Valid = 1;
    entry.DaysToExpiry = 12.5;
    g.host.DaysToExpiry["NIFTY"] = entry;
    g.now = 1'766'655'000 - 3 * kSecondsPerDay - 3600;  // 3 days and an hour before the December expiry
    WatchRow row = Grid::Row(g.Master("NSEFO", "40003"));
    g.rows->AddScriptRow(row, false, false);
    const WatchRow& stored = g.rows->Tables().RowTable().at(0);
    EXPECT_DOUBLE_EQ(stored.Pricing.Rate, 0.07);
    EXPECT_DOUBLE_EQ(stored.Pricing.Strike, 26100.0);
    EXPECT_EQ(stored.NextDteRefresh, g.now + 15 * 60);
    EXPECT_DOUBLE_EQ(stored.PricingDays, 12.5);
    EXPECT_DOUBLE_EQ(stored.DaysToExpiry, 12.5);
    EXPECT_DOUBLE_EQ(stored.Pricing.TimeYears, 12.5 / 365);

    // No entry for the symbol: the days are counted from the expiry.
    Grid h;
    h.now = g.now;
    h.options.IncludeExpiryDay = true;
    WatchRow other = Grid::Row(h.Master("NSEFO", "40003"));
    h.rows->AddScriptRow(other, false, false);
    EXPECT_DOUBLE_EQ(h.rows->Tables().RowTable().at(0).DaysToExpiry, 4.0);
    EXPECT_EQ(h.rows->Tables().RowTable().at(0).NextDteRefresh, 0);
}

TEST(WatchGridRows, WhereTheInsertsLand)
{
    Grid g;
    for (const char* id : {"35001", "35002", "40001"}) {
        WatchRow row = Grid::Row(g.Master("NSEFO", id));
        g.rows->AddScriptRow(row, false, false);
    }
    g.view.current = g.model.GetRow(1);
    WatchRow after = Grid::Row(g.Master("NSEFO", "40002"));
    g.rows->InsertScriptRowAfter(after, true, true);
    EXPECT_EQ(g.Ids(), (std::vector<std::string>{"35001", "35002", "40002", "40001"}));
    EXPECT_EQ(g.view.current, g.model.GetRow(2));
    ASSERT_EQ(g.view.edits.size(), 1u);
    EXPECT_EQ(g.view.edits[0].second, WatchCol::Exchange);

    g.view.current = g.model.GetRow(1);
    WatchRow before = Grid::Row(g.Master("NSEFO", "40003"));
    g.rows->InsertScriptRowBefore(before, false, true, false);
    EXPECT_EQ(g.Ids(), (std::vector<std::string>{"35001", "40003", "35002", "40002", "40001"}));
    EXPECT_EQ(g.view.current, g.model.GetRow(1));

    // The row numbers follow the screen.
    for (int position = 0; position < g.model.rowCount(); ++position)
        EXPECT_EQ(g.rows->Tables().FindRowByGridRow(g.At(position))->RowIndex, position);

    // An empty row before the current one; the selection stays on that row.
    g.view.current = g.model.GetRow(3);
    g.rows->InsertBlankRow();
    EXPECT_EQ(g.Ids(), (std::vector<std::string>{"35001", "40003", "35002", "", "40002", "40001"}));
    EXPECT_EQ(g.view.current, g.model.GetRow(4));
    EXPECT_TRUE(g.rows->ExcelFullRefreshDue());
    g.rows->AddBlankRow();
    EXPECT_EQ(g.model.rowCount(), 7);
    EXPECT_EQ(g.Cell(6, WatchCol::Symbol), "");

    // Without a current row, neither insert places (or keeps) anything.
    g.view.current = nullptr;
    WatchRow lost = Grid::Row(g.Master("NSEFO", "40004"));
    const std::size_t registered = g.rows->Tables().RowTable().size();
    g.rows->InsertScriptRowAfter(lost, true, false);
    g.rows->InsertScriptRowBefore(lost, true, true, false);
    EXPECT_EQ(g.model.rowCount(), 7);
    EXPECT_EQ(g.rows->Tables().RowTable().size(), registered);
}

TEST(WatchGridRows, SortedGridRefusesTheInsertsBeforeButNotTheOthers)
{
    Grid g;
    WatchRow first = Grid::Row(g.Master("NSEFO", "35001"));
    g.rows->AddScriptRow(first, false, false);
    g.view.current = g.model.GetRow(0);
    g.view.sorted = true;
    g.rows->MarkSaved();
    WatchRow before = Grid::Row(g.Master("NSEFO", "35002"));
    before.Remark = "kept?";
    g.rows->InsertScriptRowBefore(before, true, true, true);
    EXPECT_TRUE(before.Remark.empty());  // released
    g.rows->InsertBlankRow();
    g.rows->AddBlankRow();
    EXPECT_EQ(g.view.refusals, (std::vector<std::u16string>(3, kRemoveSortingText)));
    EXPECT_EQ(g.model.rowCount(), 1);
    EXPECT_TRUE(g.rows->IsModified());
    WatchRow added = Grid::Row(g.Master("NSEFO", "35002"));
    g.rows->AddScriptRow(added, false, false);
    WatchRow after = Grid::Row(g.Master("NSEFO", "40001"));
    g.rows->InsertScriptRowAfter(after, false, false);
    EXPECT_EQ(g.model.rowCount(), 3);
}

TEST(WatchGridRows, EmptyRowIsAddedSelectedWithItsEditorOpen)
{
    Grid g;
    WatchRow empty;
    g.rows->AddScriptRow(empty, true, true);
    ASSERT_EQ(g.model.rowCount(), 1);
    EXPECT_EQ(g.view.current, g.model.GetRow(0));
    EXPECT_EQ(g.view.currentColumn, WatchCol::Exchange);
    EXPECT_TRUE(g.view.focused);
    ASSERT_EQ(g.view.edits.size(), 1u);
    EXPECT_EQ(g.view.edits[0].first, g.model.GetRow(0));
    EXPECT_EQ(g.Count(kCodePositionQuery), 0);
    EXPECT_TRUE(g.rows->Tables().RowsByKey().empty());
    // An unresolved script keeps its typed texts as a row of its own.
    WatchRow typed;
    typed.Key = ScriptKey("NSEFO", "99999");
    typed.Remark = "typed";
    g.rows->AddScriptRow(typed, false, false);
    EXPECT_EQ(g.model.rowCount(), 2);
    EXPECT_EQ(g.Cell(1, WatchCol::Remark), "typed");
    EXPECT_STREQ(g.rows->Tables().RowTable().at(1).Key.SecurityID, "99999");
}

TEST(WatchGridRows, ExpiredContractWithRollOverOffStaysOut)
{
    Grid g;
    g.rows->SetRollOverSetting(false);
    g.now = 1'766'655'000 + 3600;  // after the December expiry
    WatchRow row = Grid::Row(g.Master("NSEFO", "35001"));
    for (int offer = 1; offer <= 10; ++offer) {
        g.rows->AddScriptRow(row, false, false);
        EXPECT_EQ(row.Expired, offer == 10 ? 1 : 0);
    }
    EXPECT_EQ(g.model.rowCount(), 0);
    EXPECT_EQ(g.rows->Tables().RowTable().size(), 10u);
    int number = -1;
    EXPECT_EQ(g.rows->Tables().NextRowOfScript(ScriptKey("NSEFO", "35001"), number), nullptr);
}

TEST(WatchGridRows, MonthlyAndWeeklyRowsRollToTheirNextLiveContract)
{
    Grid g;
    const std::int64_t feb = CWatchDataHub::MakeUtcTime(2027, 2, 25, 10, 0, 0);
    const std::int64_t today = CWatchDataHub::MakeUtcTime(2027, 1, 20, 10, 0, 0);  // 15:30 IST
    const std::int64_t nextWeek = CWatchDataHub::MakeUtcTime(2027, 1, 27, 10, 0, 0);
    g.host.Masters.push_back(FakeHost::MakeContract("NSEFO", "35003", "FUTIDX", "NIFTY", "25FEB2027", feb, "XX", 0));
    g.host.Masters.back().MonthlyExpiry = 1;
    for (auto [id, expiry, time] : {std::tuple{"41001", "20JAN2027", today}, {"41002", "27JAN2027", nextWeek}}) {
        g.host.Masters.push_back(FakeHost::MakeContract("NSEFO", id, "OPTIDX", "NIFTY", expiry, time, "CE", 26000));
        g.host.Masters.back().WeeklyExpiry = 1;
    }
    g.now = today + 1800;  // after today's weekly contract expired

    // Rows as the watch file gives them: keys and texts of expired contracts, no master.
    WatchRow monthly;
    monthly.Key = ScriptKey("NSEFO", "35001");
    std::strcpy(monthly.SecurityType, "FUTIDX");
    std::strcpy(monthly.Symbol, "NIFTY");
    std::strcpy(monthly.OptionType, "XX");
    monthly.RollOver = 'M';
    monthly.OrderQty = 0;
    WatchRow weekly;
    weekly.Key = ScriptKey("NSEFO", "40002");
    std::strcpy(weekly.SecurityType, "OPTIDX");
    std::strcpy(weekly.Symbol, "NIFTY");
    std::strcpy(weekly.OptionType, "CE");
    std::strcpy(weekly.StrikePrice, "26000.00");
    weekly.RollOver = 'W';
    // The file's expired monthly and weekly rows, as the watch manager marks them.
    g.rows->MarkExpiredRollOver("NSEFO35001", "NIFTY", 'M');
    g.rows->MarkExpiredRollOver("NSEFO40002", "NIFTY", 'W');
    g.rows->AddScriptRow(monthly, false, false);
    g.rows->AddScriptRow(weekly, false, false);

    ASSERT_EQ(g.model.rowCount(), 2);
    const WatchRow& rolledMonth = g.rows->Tables().RowTable().at(0);
    ASSERT_NE(rolledMonth.Master, nullptr);
    EXPECT_STREQ(rolledMonth.Master->SecurityID, "35003");
    EXPECT_EQ(rolledMonth.RollOver, 'M');
    EXPECT_EQ(g.Cell(0, WatchCol::ExpiryDate), "25FEB2027");
    EXPECT_EQ(g.Cell(0, WatchCol::RollOver), "M");
    EXPECT_GT(rolledMonth.PricingDays, 0);  // the full fill, pricing inputs included
    const WatchRow& rolledWeek = g.rows->Tables().RowTable().at(1);
    ASSERT_NE(rolledWeek.Master, nullptr);
    EXPECT_STREQ(rolledWeek.Master->SecurityID, "41002");  // today's has expired
    EXPECT_EQ(g.Cell(1, WatchCol::Option), "CE");
    EXPECT_EQ(g.Cell(1, WatchCol::RollOver), "W");
    EXPECT_EQ(g.Count(kCodePositionQuery), 2);
}

}  // namespace
}  // namespace VRK::Quotix
