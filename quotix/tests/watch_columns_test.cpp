// The watch grid's 64 columns over a plain column set: a new watch's visual order in both
// order-quantity modes, a saved layout laid back (the old key of column 49, widths out of
// range, unknown keys and a broken order keep defaults and are logged once), and the
// layout read back from the grid (a hidden column's real width, column 21's mode key), and
// default widths widened to what the grid measures.
#include <gtest/gtest.h>

#include "quotix/grid/watch_columns.h"
#include "ui/grid/column_profile.h"
#include "ui/grid/tests/fake_grid_columns.h"

namespace VRK::Quotix {
namespace {

using UiTesting::FakeColumns;

// Each test, or each pass of a loop, builds its own Fixture, so grid state and logs start empty.
// Members are initialised in declaration order and profile is constructed from columns, so columns
// must stay declared first.
struct Fixture {
    FakeColumns columns;
    UI::CColumnProfile profile{columns, "/nonexistent", UI::StoreOwner::Plugin};
    std::vector<std::string> logs;

    // The layout object lives only for this call. What outlasts it is the grid in columns, the
    // caller's map and the collected logs, which is why tests that save build a second
    // CWatchColumnLayout over the same grid. A null layouts stands for a watch with no saved
    // columns.
    void Create(WatchColumnMode mode, std::map<std::string, ColumnLayout>* layouts)
    {
        CWatchColumnLayout layout(columns, profile, mode, layouts, [&](const std::string& t) { logs.push_back(t); });
        layout.CreateColumns();
    }
    // Headers of the shown columns in display order.
    std::vector<std::u16string> Shown() const
    {
        // display holds column indexes in visual order, so walking it, rather than
        // columns.columns, makes the result reflect moved columns as well as hidden ones.
        std::vector<std::u16string> out;
        for (int c : columns.display)
            if (columns.columns[c].visible)
                out.push_back(columns.columns[c].title);
        return out;
    }
};

TEST(WatchColumns, NewWatchShowsItsDefaultColumnsInIndexOrder)
{
    struct Case {
        WatchColumnMode mode;
        std::vector<std::u16string> shown;
    };
    const std::vector<std::u16string> head{u"Exchange", u"Symbol", u"Ser/Exp"};
    const std::vector<std::u16string> quotes{u"BuyQty", u"BuyPrice", u"SellPrice", u"SellQty", u"LTP", u"LTQty",
                                             u"Percentage", u"Open", u"High", u"Low", u"Close", u"vWAP"};
    // The middle titles land between Ser/Exp and BuyQty, and the net title always comes last. An
    // empty middle gives 3 + 12 + 1 = 16 titles; the strike and option pair makes it 18.
    auto join = [&](std::vector<std::u16string> middle, const char16_t* net) {
        std::vector<std::u16string> all = head;
        all.insert(all.end(), middle.begin(), middle.end());
        all.insert(all.end(), quotes.begin(), quotes.end());
        all.push_back(net);
        return all;
    };
    // The first flag of the mode picks the last column's title, NetQty or NetLot; the second
    // brings in StrikePrice and Option.
    const Case cases[] = {
        {{true, false}, join({}, u"NetQty")},
        {{false, false}, join({}, u"NetLot")},
        {{true, true}, join({u"StrikePrice", u"Option"}, u"NetQty")},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.Create(c.mode, nullptr);
        // The count includes hidden columns, so it stays 64 whether 16 or 18 are shown.
        EXPECT_EQ(f.columns.GetColumnCount(), 64);
        EXPECT_EQ(f.Shown(), c.shown);
        // Indicator and Separator are missing from the expected titles, so they are checked by
        // index: hidden in a new watch, yet already locked.
        EXPECT_TRUE(f.columns.IsColumnLocked(WatchCol::Indicator));
        EXPECT_TRUE(f.columns.IsColumnLocked(WatchCol::Separator));
        EXPECT_EQ(f.columns.GetColumnName(WatchCol::Separator), u"|");
        EXPECT_EQ(f.columns.GetColumnAlign(WatchCol::Indicator), kAlignCenter);
        EXPECT_EQ(f.columns.GetColumnAlign(WatchCol::LTP), kAlignRight);
        EXPECT_TRUE(f.logs.empty());
    }
}

TEST(WatchColumns, SavedLayoutIsLaidBackWhereItIsSound)
{
    std::map<std::string, ColumnLayout> layouts;
    // The map key and l.Key are kept equal. The header matches no real title, so a layout that
    // took the saved text would show up in the name check below.
    auto put = [&](const std::string& key, int width, bool visible, int order, int align = kAlignLeft) {
        ColumnLayout l;
        l.Key = key;
        l.Header = "saved header";
        l.Width = width;
        l.Visible = visible ? 1 : 0;
        l.Order = order;
        l.Align = align;
        layouts[key] = l;
    };
    // Symbol and Exchange swap their default places here, so the order check can tell a restored
    // layout from an untouched one.
    put("colSymbol", 150, true, 0);
    put("colExchange", 0, true, 1);         // width below range
    put("colLTP", 5000, true, 2, kAlignRight);  // above range
    put("colSynPrice", 120, true, 3);       // the old key of column 49
    put("colNetLot", 77, true, 4);          // another mode's key: not ours now
    put("colNoSuchColumn", 10, true, 5);    // unknown
    put("colOpen", 60, true, 0);            // a place already taken
    Fixture f;
    f.Create({true, false}, &layouts);

    EXPECT_EQ(f.columns.columns[WatchCol::Symbol].width, 150);
    // A width out of range falls back to the column's default instead of being clamped, and only
    // the width is dropped: Exchange still takes its saved place 1 and LTP its place 2.
    EXPECT_EQ(f.columns.columns[WatchCol::Exchange].width, 57);
    EXPECT_EQ(f.columns.columns[WatchCol::LTP].width, 90);
    // This column is not shown in a new watch, so its being visible proves that the entry under
    // the old key was found.
    EXPECT_TRUE(f.columns.IsColumnVisible(WatchCol::ULSyntheticPrice));
    EXPECT_EQ(f.columns.columns[WatchCol::ULSyntheticPrice].width, 120);
    EXPECT_EQ(f.columns.GetColumnName(WatchCol::Symbol), u"Symbol");  // never the saved header
    EXPECT_EQ(f.columns.columns[WatchCol::NetQty].width, 69);          // the lot-mode layout is not read
    const std::vector<std::u16string> shown = f.Shown();
    // Stops the test before the indexing below could run past the end of a short list.
    ASSERT_GE(shown.size(), 4u);
    EXPECT_EQ(shown[0], u"Symbol");
    EXPECT_EQ(shown[1], u"Exchange");
    EXPECT_EQ(shown[2], u"LTP");
    EXPECT_EQ(shown[3], u"UL_SyntheticPrice");
    // All the problems are gathered into one message. The key of the other net mode is known,
    // merely unused, so it must not be reported.
    ASSERT_EQ(f.logs.size(), 1u);
    EXPECT_NE(f.logs[0].find("colNoSuchColumn"), std::string::npos);
    EXPECT_NE(f.logs[0].find("width 0 of colExchange"), std::string::npos);
    EXPECT_NE(f.logs[0].find("width 5000 of colLTP"), std::string::npos);
    EXPECT_NE(f.logs[0].find("taken twice"), std::string::npos);
    EXPECT_EQ(f.logs[0].find("colNetLot"), std::string::npos);
}

TEST(WatchColumns, NetColumnIsRestoredUnderItsModesKey)
{
    for (const bool qtyMode : {true, false}) {
        std::map<std::string, ColumnLayout> layouts;
        Fixture saved;
        saved.Create({qtyMode, false}, &layouts);
        // 111 differs from the default 69, so a restored width cannot be confused with a fresh
        // one.
        saved.columns.SetColumnWidth(WatchCol::NetQty, 111);
        // The save callback is empty here, as the saved entries also go into the map, which the
        // next fixtures read.
        CWatchColumnLayout(saved.columns, saved.profile, {qtyMode, false}, &layouts, {}).SaveColumns({});
        ASSERT_EQ(layouts.count(NetColumnKey(qtyMode)), 1u);
        EXPECT_EQ(layouts.count(NetColumnKey(!qtyMode)), 0u);

        Fixture same;
        same.Create({qtyMode, false}, &layouts);
        EXPECT_EQ(same.columns.columns[WatchCol::NetQty].width, 111);
        EXPECT_EQ(same.columns.GetColumnName(WatchCol::NetQty), NetColumnHeader(qtyMode));
        // The map holds just the first mode's key, so the opposite mode finds nothing for its net
        // column and keeps 69.
        Fixture other;
        other.Create({!qtyMode, false}, &layouts);
        EXPECT_EQ(other.columns.columns[WatchCol::NetQty].width, 69);
    }
}

TEST(WatchColumns, SaveWritesEveryColumnWithAHiddenOnesRealWidth)
{
    std::map<std::string, ColumnLayout> layouts;
    Fixture f;
    f.Create({true, false}, &layouts);
    f.columns.SetColumnWidth(WatchCol::Remark, 133);  // hidden
    f.columns.SetColumnLocked(WatchCol::Symbol, true);
    f.columns.SetSortColumn(WatchCol::LTP, false, false);
    std::vector<ColumnLayout> written;
    CWatchColumnLayout(f.columns, f.profile, {true, false}, &layouts, {}).SaveColumns([&](const ColumnLayout& l) {
        written.push_back(l);
    });
    // The checks below index written by column number, which relies on SaveColumns calling back
    // once per column in index order.
    ASSERT_EQ(written.size(), 64u);
    EXPECT_EQ(written[WatchCol::Remark].Key, "colRemark");
    EXPECT_EQ(written[WatchCol::Remark].Width, 133);
    EXPECT_EQ(written[WatchCol::Remark].Visible, 0);
    EXPECT_FALSE(f.columns.IsColumnVisible(WatchCol::Remark));  // hidden again after the measure
    // A hidden column has no place and is written as -1. Symbol, second after Exchange, gets 1,
    // counted from zero.
    EXPECT_EQ(written[WatchCol::Remark].Order, -1);
    EXPECT_EQ(written[WatchCol::Symbol].Locked, 1);
    EXPECT_EQ(written[WatchCol::Symbol].Order, 1);
    EXPECT_EQ(written[WatchCol::LTP].Sort, -1);
    // Nothing in this test touched Exchange, so these are the values written for a column without
    // grouping or sorting of its own.
    EXPECT_EQ(written[WatchCol::Exchange].Group, -1);
    EXPECT_EQ(written[WatchCol::Exchange].MultipleSort, 1);
    EXPECT_EQ(written[WatchCol::Separator].Header, "|");
    EXPECT_EQ(layouts.size(), 64u);
    EXPECT_EQ(layouts["colRemark"].Width, 133);
}

// The grid's measure widens a default that is too narrow, never narrows one, and a width
// the watch file keeps stays as the user left it.
TEST(WatchColumns, MeasuredWidthsWidenDefaultsOnly)
{
    std::map<std::string, ColumnLayout> layouts;
    ColumnLayout saved;
    saved.Key = "colLTP";
    // Narrower than the 120 that fit reports for LTP, so widening a saved width by mistake would
    // be caught.
    saved.Width = 33;
    saved.Visible = 1;
    saved.Order = 0;
    layouts[saved.Key] = saved;
    std::map<int, std::u16string> measured;
    const ColumnFit fit = [&](int column, const std::u16string& cell, const std::u16string& header) {
        measured[column] = cell;
        // Other columns measure 10 plus the header length: Exchange gives 10 + 8 = 18, below its
        // default 57, which must therefore stay.
        return column == WatchCol::Percentage || column == WatchCol::LTP ? 120 : 10 + static_cast<int>(header.size());
    };
    Fixture f;
    CWatchColumnLayout layout(f.columns, f.profile, {true, false}, &layouts, {});
    GreeksFormats formats = MakeGreeksFormats(WatchSettings());
    // Three decimals here must reappear in the GammaLot sample cell, showing that the caller's
    // formats are used for measuring.
    formats[8] = "%.3lf";
    layout.CreateColumns(fit, formats);
    // Showing the columns first keeps the width checks independent of what the grid reports for a
    // hidden one.
    for (int column : {WatchCol::Percentage, WatchCol::LTP, WatchCol::Exchange, WatchCol::Indicator})
        f.columns.SetColumnVisible(column, true);
    EXPECT_EQ(f.columns.GetColumnWidth(WatchCol::Percentage), 120);
    EXPECT_EQ(f.columns.GetColumnWidth(WatchCol::LTP), 33);  // the file's width
    EXPECT_EQ(f.columns.GetColumnWidth(WatchCol::Exchange), 57);
    EXPECT_EQ(f.columns.GetColumnWidth(WatchCol::Indicator), 20);
    // Every column is measured, including LTP, whose result is then not applied.
    EXPECT_EQ(measured.size(), 64u);
    EXPECT_EQ(measured[WatchCol::GammaLot], u"99999.999");  // at the formats it was given
}

TEST(WatchColumns, NoProfileLeavesDefaultsAndSavesNothing)
{
    Fixture f;
    f.Create({true, false}, nullptr);
    int writes = 0;
    // With a null map the writer must not be called at all, against 64 calls when a map is given.
    CWatchColumnLayout(f.columns, f.profile, {true, false}, nullptr, {}).SaveColumns([&](const ColumnLayout&) {
        ++writes;
    });
    EXPECT_EQ(writes, 0);
}

}  // namespace
}  // namespace VRK::Quotix
