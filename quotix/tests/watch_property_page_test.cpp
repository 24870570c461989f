// A watch's property page built into a recording list: its groups, items and starting
// values, the values filled from the settings, and what each edited property changes,
// without a display.
#include <gtest/gtest.h>

#include <cstring>

#include "quotix/grid/watch_property_page.h"

namespace VRK::Quotix {
namespace {

// Records the page as the host's list would hold it.
struct RecordingList final : IWatchPropertyList {
    // Start keeps what AddItem passed, while Value follows later SetValue calls. Filled tells the
    // two apart even when the filled value equals the starting one.
    struct Item {
        std::u16string Group;
        WatchPropSpec Spec;
        WatchPropValue Start;
        WatchPropValue Value;
        bool Filled = false;
    };
    // Counting the calls lets a test prove that the page is rebuilt from empty exactly once per
    // fill.
    void Clear() override
    {
        ++Clears;
        Groups.clear();
        Items.clear();
    }
    void AddGroup(const std::u16string& name) override { Groups.push_back(name); }
    void AddItem(const WatchPropSpec& prop, const WatchPropValue& start) override
    {
        // An item belongs to the group added last, so AddGroup has to come before the first
        // AddItem; back() on an empty vector is undefined.
        Items.push_back({Groups.back(), prop, start, start, false});
    }
    // Finds the item by id, not by position. A wrong kind is reported but the value is still
    // stored, and an id that was never added fails the test, so a fill can't miss an item
    // silently.
    void SetValue(int id, WatchPropKind kind, const WatchPropValue& value) override
    {
        for (Item& item : Items)
            if (item.Spec.Id == id) {
                EXPECT_EQ(item.Spec.Kind, kind) << "id " << id;
                item.Value = value;
                item.Filled = true;
                return;
            }
        ADD_FAILURE() << "no item " << id;
    }
    int Clears = 0;
    std::vector<std::u16string> Groups;
    std::vector<Item> Items;
};

KorvuLogFont Font(const char16_t* face, int height)
{
    // Zeroing the structure terminates the face name, since the copy below leaves out the
    // terminator, and gives unused fields equal bytes for the memcmp checks. The face must be
    // shorter than lfFaceName: "Tahoma" copies 6 units, 12 bytes.
    KorvuLogFont font{};
    font.lfHeight = height;
    font.lfWeight = 400;
    std::memcpy(font.lfFaceName, face, std::char_traits<char16_t>::length(face) * sizeof(char16_t));
    return font;
}

using K = WatchPropKind;

// The page is filled from default settings and options, and every item is compared with a table
// whose row index is the item's id.
TEST(WatchPropertyPage, HasTheFortyOneItemsInSevenGroupsWithTheirStartingValues)
{
    struct Row {
        const char16_t* Group;
        const char16_t* Caption;
        K Kind;
        const char16_t* Description;
        // Compared for colour, bool and int rows. Rows with a StartText are compared by that text
        // instead, so their 0 here means nothing.
        std::int32_t Start;
        const char16_t* StartText;
    };
    const char16_t* border = u"Specifies the default dialog border color";
    // Row order is id order: Font is 0, the colours 1 to 9, Enable Color 10 to 17, Property 18 to
    // 23, High/Low 24 to 26, Global 27 to 31 and Decimal 32 to 40. Inserting a row shifts each
    // later id, including the bare numbers used in the other tests. The leading space in the last
    // two group names is part of the expected text.
    const Row expected[] = {
        {u"Font", u"Font", K::Font, u"Change Font", 0, nullptr},
        {u"Color", u"Buy Color", K::Color, border, 0xFF0000, nullptr},
        {u"Color", u"Sell Color", K::Color, border, 0x0000FF, nullptr},
        {u"Color", u"Selection BackGround Color", K::Color, u"Selection Back color", 0x707040, nullptr},
        {u"Color", u"Selection Font Color", K::Color, u"Selection Font color", 0xFFFFFF, nullptr},
        {u"Color", u"BackGround Color", K::Color, border, 0x000000, nullptr},
        {u"Color", u"Font Color", K::Color, border, 0xFFFFFF, nullptr},
        {u"Color", u"Duplicate Script Color", K::Color, u"Specifies Duplicate Script color", 0x00FFFF, nullptr},
        {u"Color", u"CE", K::Color, u"Specifies the default dialog Call color", -1, nullptr},
        {u"Color", u"PE", K::Color, u"Specifies the default dialog Put color", -1, nullptr},
        {u"Enable Color", u"Buy", K::Bool, u"", 1, nullptr},
        {u"Enable Color", u"BuyQty", K::Bool, u"", 1, nullptr},
        {u"Enable Color", u"Sell", K::Bool, u"", 1, nullptr},
        {u"Enable Color", u"SellQty", K::Bool, u"", 1, nullptr},
        {u"Enable Color", u"LTP", K::Bool, u"", 1, nullptr},
        {u"Enable Color", u"LTQ", K::Bool, u"", 1, nullptr},
        {u"Enable Color", u"Symbol", K::Bool, u"", 0, nullptr},
        {u"Enable Color", u"Duplicate Script Highlight", K::Bool, u"", 1, nullptr},
        {u"Property", u"Whole Row Select", K::Bool, u"", 1, nullptr},
        {u"Property", u"Show Grid Row", K::Bool, u"", 0, nullptr},
        {u"Property", u"RollOver", K::Bool, u"", 1, nullptr},
        {u"Property", u"AutoSave", K::Bool, u"", 1, nullptr},
        {u"Property", u"AutoScroll on Paste", K::Bool, u"", 1, nullptr},
        {u"Property", u"No. of Frozen Columns", K::Int, u"", 0, nullptr},
        {u"High/Low", u"High", K::Color, border, 0xFACE87, nullptr},
        {u"High/Low", u"Low", K::Color, border, 0x7280FA, nullptr},
        {u"High/Low", u"Timer", K::Int, u"When Set to (-1) Timer Would be Disable.\n (0) it would be unlimited.", 20,
         nullptr},
        {u" Global", u"Script Allow Multiple", K::Bool, u"Script Allow Multiple", 0, nullptr},
        {u" Global", u"Script Insert", K::FixedChoice, u"Script Insert", 0, u"Before"},
        {u" Global", u"SecurityID Editable", K::Bool, u"SecurityID Editable", 0, nullptr},
        {u" Global", u"ZERO LTP", K::Bool, u"ZERO LTP", 0, nullptr},
        {u" Global", u"Spread", K::Bool, u"Spread", 0, nullptr},
        {u" Decimal", u"IV", K::Text, u"IV", 0, u"2"},
        {u" Decimal", u"Delta", K::Text, u"Delta", 0, u"2"},
        {u" Decimal", u"Theta", K::Text, u"Theta", 0, u"2"},
        {u" Decimal", u"Vega", K::Text, u"Vega", 0, u"2"},
        {u" Decimal", u"Gamma", K::Text, u"Gammma", 0, u"4"},
        {u" Decimal", u"DeltaLot", K::Text, u"DeltaLot", 0, u"0"},
        {u" Decimal", u"ThetaLot", K::Text, u"ThetaLot", 0, u"0"},
        {u" Decimal", u"VegaLot", K::Text, u"VegaLot", 0, u"0"},
        {u" Decimal", u"GammaLot", K::Text, u"GammaLot", 0, u"4"},
    };
    RecordingList list;
    WatchSettings settings;
    GlobalWatchOptions options;
    WatchPageSource source;
    source.DefaultFont = Font(u"Tahoma", -15);
    // The grid's font is made equal to the default here; the next test makes them differ.
    source.GridFont = source.DefaultFont;
    FillWatchPropertyPage(list, settings, options, source);

    EXPECT_EQ(list.Clears, 1);
    EXPECT_EQ(list.Groups, (std::vector<std::u16string>{u"Font", u"Color", u"Enable Color", u"Property",
                                                        u"High/Low", u" Global", u" Decimal"}));
    // This has to stop the test on a mismatch, because the loop indexes the table by the list's
    // size and a longer list would read past its end.
    ASSERT_EQ(list.Items.size(), std::size(expected));
    for (std::size_t id = 0; id < list.Items.size(); ++id) {
        const RecordingList::Item& item = list.Items[id];
        const Row& row = expected[id];
        SCOPED_TRACE(testing::Message() << "id " << id);
        EXPECT_EQ(item.Spec.Id, static_cast<int>(id));
        EXPECT_EQ(item.Group, row.Group);
        EXPECT_EQ(std::u16string(item.Spec.Caption), row.Caption);
        EXPECT_EQ(item.Spec.Kind, row.Kind);
        EXPECT_EQ(std::u16string(item.Spec.Description), row.Description);
        // A text or choice item is checked by its string and the others by number. The font row
        // has neither, so its font is compared after the loop.
        if (row.StartText != nullptr) {
            EXPECT_EQ(item.Start.Text, row.StartText);
        } else if (row.Kind != K::Font) {
            EXPECT_EQ(item.Start.Number, row.Start);
        }
        // Every value but the font's is filled in after the page is made.
        EXPECT_EQ(item.Filled, id != 0);
    }
    // Id 28 is Script Insert, the one fixed choice in the table; its options must come in this
    // order.
    EXPECT_EQ(list.Items[28].Spec.Options, (std::vector<std::u16string>{u"Before", u"After"}));
    // The default font shows as it is.
    EXPECT_EQ(std::memcmp(&list.Items[0].Value.Font, &source.DefaultFont, sizeof(KorvuLogFont)), 0);
}

// The fill works in both directions: it shows the settings on the page, and it first overwrites
// the background and text colours in the settings with those the grid currently presents.
TEST(WatchPropertyPage, FillingTakesTheGridsColoursAndShowsTheSettings)
{
    RecordingList list;
    WatchSettings settings;
    // These four values differ from the page's starting ones (0xFF0000, 0, 2 and 0), so finding
    // them in the list proves they came from the settings.
    settings.BuyColor = 0x123456;
    settings.FrozenColumns = 3;
    settings.DeltaDecimals = 7;
    settings.ShowGridLines = 1;
    GlobalWatchOptions options;
    options.SetInsertPosition("After");
    options.Spread = true;
    WatchPageSource source;
    source.DefaultFont = Font(u"Tahoma", -15);
    source.GridFont = Font(u"Courier", -12);
    // The two colours are given only in the source, not in the settings, so the settings can gain
    // them only through the fill.
    source.PresentBackColor = 0x202020;
    source.PresentTextColor = 0x00FF00;
    FillWatchPropertyPage(list, settings, options, source);

    // The caller's settings object is changed by filling the page, so it has to be one that may be
    // written to.
    EXPECT_EQ(settings.BackColor, 0x202020);
    EXPECT_EQ(settings.TextColor, 0x00FF00);
    EXPECT_EQ(list.Items[kPropBackColor].Value.Number, 0x202020);
    EXPECT_EQ(list.Items[kPropTextColor].Value.Number, 0x00FF00);
    EXPECT_EQ(list.Items[kPropBuyColor].Value.Number, 0x123456);
    EXPECT_EQ(list.Items[kPropCallColor].Value.Number, -1) << "a new watch's CE is Default";
    EXPECT_EQ(list.Items[kPropFrozenColumns].Value.Number, 3);
    // Id 19 is Show Grid Row, which shows ShowGridLines.
    EXPECT_EQ(list.Items[19].Value.Number, 1);
    EXPECT_EQ(list.Items[kPropScriptInsert].Value.Text, u"After");
    EXPECT_EQ(list.Items[kPropSpread].Value.Number, 1);
    // The decimal items follow kPropIv in order: with IV at 32, +1 is Delta at 33, showing 7 as
    // text, and +4 is Gamma at 36, still at its default 4.
    EXPECT_EQ(list.Items[kPropIv + 1].Value.Text, u"7");
    EXPECT_EQ(list.Items[kPropIv + 4].Value.Text, u"4");
    // When the grid's font differs from the default, the page shows the grid's.
    EXPECT_EQ(std::memcmp(&list.Items[0].Value.Font, &source.GridFont, sizeof(KorvuLogFont)), 0);
}

// DecideWatchProperty writes the accepted value into the settings or options and returns effects
// that tell the caller what else to update. Each case passes one edit through it and checks both
// sides.
TEST(WatchPropertyPage, AnEditedPropertyChangesItsSettingOrIsRefused)
{
    struct Case {
        const char* Name;
        int Id;
        WatchPropValue Value;
        // Receives the settings and options after the edit, together with the returned effects; a
        // case names just the parameters it checks.
        std::function<void(const WatchSettings&, const GlobalWatchOptions&, const WatchPropertyEffects&)> Check;
    };
    const Case cases[] = {
        {"Default on Buy Color", kPropBuyColor, WatchPropValue::Of(-1),
         [](const WatchSettings& s, const GlobalWatchOptions&, const WatchPropertyEffects&) {
             // For Buy Color, -1 means the built-in colour, so 0xFF0000 ends up in the setting and
             // not -1.
             EXPECT_EQ(s.BuyColor, 0xFF0000);
         }},
        {"Default on CE", kPropCallColor, WatchPropValue::Of(-1),
         [](const WatchSettings& s, const GlobalWatchOptions&, const WatchPropertyEffects& e) {
             // CE differs from Buy Color: -1 is a value it keeps, the same one a new watch starts
             // with.
             EXPECT_EQ(s.CallColor, -1);
             EXPECT_TRUE(e.CallPutColors);
         }},
        {"a chosen PE", kPropPutColor, WatchPropValue::Of(0x00AA00),
         [](const WatchSettings& s, const GlobalWatchOptions&, const WatchPropertyEffects& e) {
             EXPECT_EQ(s.PutColor, 0x00AA00);
             EXPECT_TRUE(e.CallPutColors);
         }},
        {"Default on Font Color", kPropTextColor, WatchPropValue::Of(-1),
         [](const WatchSettings& s, const GlobalWatchOptions&, const WatchPropertyEffects& e) {
             // Default is resolved to 0xFFFFFF first, and the resolved colour goes both into the
             // setting and to the reference text colour, so no -1 reaches either.
             EXPECT_EQ(s.TextColor, 0xFFFFFF);
             EXPECT_EQ(e.ReferenceTextColor, 0xFFFFFF);
             EXPECT_EQ(e.SelectionColor, 2);
         }},
        {"BackGround Color", kPropBackColor, WatchPropValue::Of(0x101010),
         [](const WatchSettings& s, const GlobalWatchOptions&, const WatchPropertyEffects& e) {
             EXPECT_EQ(s.BackColor, 0x101010);
             // SelectionColor is 1 after a background edit and 2 after a text edit. A background
             // edit leaves the reference text colour at -1, meaning no change.
             EXPECT_EQ(e.SelectionColor, 1);
             EXPECT_EQ(e.ReferenceTextColor, -1);
         }},
        {"frozen 11", kPropFrozenColumns, WatchPropValue::Of(11),
         [](const WatchSettings& s, const GlobalWatchOptions&, const WatchPropertyEffects& e) {
             // Counts from 0 to 10 are taken. 11 is refused as a whole: the setting stays at the 2
             // given before the call and no new count is passed on.
             EXPECT_TRUE(e.Refused);
             EXPECT_FALSE(e.FrozenColumns);
             EXPECT_EQ(s.FrozenColumns, 2);
         }},
        {"frozen -1", kPropFrozenColumns, WatchPropValue::Of(-1),
         [](const WatchSettings& s, const GlobalWatchOptions&, const WatchPropertyEffects& e) {
             EXPECT_TRUE(e.Refused);
             EXPECT_EQ(s.FrozenColumns, 2);
         }},
        {"frozen 10", kPropFrozenColumns, WatchPropValue::Of(10),
         [](const WatchSettings&, const GlobalWatchOptions&, const WatchPropertyEffects& e) {
             // 10 is the highest count taken, and the effects carry it to the caller.
             EXPECT_FALSE(e.Refused);
             EXPECT_EQ(e.FrozenColumns, 10);
         }},
        {"frozen 0", kPropFrozenColumns, WatchPropValue::Of(0),
         [](const WatchSettings&, const GlobalWatchOptions&, const WatchPropertyEffects& e) {
             EXPECT_EQ(e.FrozenColumns, 0);
         }},
        {"Delta 11 kept", kPropIv + 1, WatchPropValue::OfText(u"11"),
         [](const WatchSettings& s, const GlobalWatchOptions&, const WatchPropertyEffects& e) {
             // Decimals above the limit are ignored without setting a refusal here: 11 leaves
             // Delta at 2, and GreekIndex -1 says no decimal item changed.
             EXPECT_EQ(s.DeltaDecimals, 2);
             EXPECT_EQ(e.GreekIndex, -1);
         }},
        {"Delta ab gives 0", kPropIv + 1, WatchPropValue::OfText(u"ab"),
         [](const WatchSettings& s, const GlobalWatchOptions&, const WatchPropertyEffects& e) {
             // Text without leading digits reads as 0 and counts as a real change. GreekIndex is
             // the offset from kPropIv, so Delta gives 1.
             EXPECT_EQ(s.DeltaDecimals, 0);
             EXPECT_EQ(e.GreekIndex, 1);
         }},
        {"Delta empty kept", kPropIv + 1, WatchPropValue::OfText(u""),
         [](const WatchSettings& s, const GlobalWatchOptions&, const WatchPropertyEffects&) {
             // Empty text is not read as 0 the way "ab" is; it leaves the setting alone.
             EXPECT_EQ(s.DeltaDecimals, 2);
         }},
        {"GammaLot 5", kPropGammaLot, WatchPropValue::OfText(u"5x"),
         [](const WatchSettings& s, const GlobalWatchOptions&, const WatchPropertyEffects& e) {
             // Reading stops at the first character that is not a digit, so "5x" gives 5. GammaLot
             // is id 40 and IV is 32, hence index 8.
             EXPECT_EQ(s.GammaLotDecimals, 5);
             EXPECT_EQ(e.GreekIndex, 8);
         }},
        {"After", kPropScriptInsert, WatchPropValue::OfText(u"After"),
         [](const WatchSettings&, const GlobalWatchOptions& o, const WatchPropertyEffects&) {
             // The position is held both as text and as a flag, and one edit has to change the two
             // together.
             EXPECT_EQ(o.InsertPosition, "After");
             EXPECT_FALSE(o.InsertBefore);
         }},
        {"Spread on", kPropSpread, WatchPropValue::Of(1),
         [](const WatchSettings&, const GlobalWatchOptions& o, const WatchPropertyEffects& e) {
             EXPECT_TRUE(o.Spread);
             // The new state is stored in the options and also returned, so the caller can act on
             // it without comparing old and new options.
             EXPECT_EQ(e.Spread, true);
         }},
        {"SecurityID Editable", kPropSecurityIdEditable, WatchPropValue::Of(1),
         [](const WatchSettings&, const GlobalWatchOptions& o, const WatchPropertyEffects& e) {
             EXPECT_TRUE(o.SecurityIdEditable);
             EXPECT_TRUE(e.SecurityIdEditable);
         }},
        {"Whole Row Select off", 18, WatchPropValue::Of(0),
         [](const WatchSettings& s, const GlobalWatchOptions&, const WatchPropertyEffects& e) {
             // Id 18. Besides storing 0, the edit tells the caller that the selection mode has to
             // be applied again.
             EXPECT_EQ(s.WholeRowSelect, 0);
             EXPECT_TRUE(e.SelectionMode);
         }},
        {"Timer unchecked", 26, WatchPropValue::Of(-5),
         [](const WatchSettings& s, const GlobalWatchOptions&, const WatchPropertyEffects&) {
             // Id 26 has no range check like that of the frozen columns: -5 is stored as given,
             // although the item's description speaks only of -1 and 0.
             EXPECT_EQ(s.HighLowTimer, -5);
         }},
        {"Duplicate Script Highlight", 17, WatchPropValue::Of(0),
         [](const WatchSettings& s, const GlobalWatchOptions&, const WatchPropertyEffects& e) {
             // Id 17. It sits among the Enable Color items, and its edit asks for the option
             // colours to be renewed.
             EXPECT_FALSE(s.DuplicateHighlight);
             EXPECT_TRUE(e.OptionColors);
         }},
        {"unknown id", 41, WatchPropValue::Of(1),
         [](const WatchSettings& s, const GlobalWatchOptions&, const WatchPropertyEffects& e) {
             // Ids run from 0 to 40, so 41 is the first unknown one. The comparison object gets
             // the same 2 frozen columns as the loop gives, so equality means that nothing at all
             // was written.
             EXPECT_FALSE(e.Known);
             WatchSettings fresh;
             fresh.FrozenColumns = 2;
             EXPECT_TRUE(s == fresh);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Fresh settings and options for each case keep one edit from leaking into the next. The 2
        // differs from the default 0, so a refusal that reset the count would show.
        WatchSettings settings;
        settings.FrozenColumns = 2;
        GlobalWatchOptions options;
        const WatchPropertyEffects effects = DecideWatchProperty(c.Id, c.Value, settings, options);
        c.Check(settings, options, effects);
    }
}

// The theme is derived from the present colours, the settings and a reference text colour. The
// third argument chooses whether the background (true) or the text (false) is applied. The later
// steps change one input at a time to reach each branch for the header texts.
TEST(WatchPropertyPage, SelectionThemeKeepsTheHeaderEntriesInStep)
{
    WatchSettings settings;
    settings.BackColor = 0x111111;
    settings.TextColor = 0x222222;
    settings.SelectionBackColor = 0x333333;
    settings.SelectionTextColor = 0x444444;
    UI::GridColors present;
    // The pair in the comments below is block 5's background and text, equal here at 0x50. Block
    // 5's text is the entry called 116 and block 6's text the one called 136.
    present.blocks[5].background = 0x50;
    present.blocks[5].text = 0x50;
    present.blocks[6].text = 0x66;

    // Applying the background also sets block 0's background, while the text stays unset. Both
    // selection colours are taken from the settings as well.
    const UI::GridColors back = SelectionColorTheme(present, settings, true, 0x99);
    EXPECT_EQ(back.background, 0x111111u);
    EXPECT_EQ(back.blocks[0].background, 0x111111u);
    EXPECT_EQ(back.text, UI::kNoGridColor);
    EXPECT_EQ(back.selection.background, 0x333333u);
    EXPECT_EQ(back.selection.text, 0x444444u);

    // Equal pair, text was none: 116 takes the grid's text colour.
    UI::GridColors text = SelectionColorTheme(present, settings, false, 0x99);
    EXPECT_EQ(text.text, 0x222222u);
    EXPECT_EQ(text.blocks[0].text, 0x222222u);
    // The colour comes from the last argument, 0x99, and not from the settings' text colour
    // 0x222222.
    EXPECT_EQ(text.blocks[5].text, 0x99u);
    // Equal pair, text set: 116 takes 136.
    present.text = 0x77;
    // With a text colour already present, the equal pair is settled from block 6: its 0x66
    // replaces the 0x50 in block 5.
    EXPECT_EQ(SelectionColorTheme(present, settings, false, 0x99).blocks[5].text, 0x66u);
    // Different pair, text set: 136 takes 116.
    present.blocks[5].text = 0x55;
    // Block 5 now has text 0x55 on background 0x50, so the copy runs the other way and block 6's
    // 0x66 becomes 0x55.
    EXPECT_EQ(SelectionColorTheme(present, settings, false, 0x99).blocks[6].text, 0x55u);

    // With both colours at -1 there is nothing to apply, and the result is empty even though the
    // selection colours are set.
    settings.BackColor = -1;
    settings.TextColor = -1;
    EXPECT_FALSE(WatchThemeColors(present, settings, 0x99));
    // One chosen colour is enough to get a theme; the background is still -1 here.
    settings.TextColor = 0x222222;
    const auto theme = WatchThemeColors(present, settings, 0x99);
    // Stops the test when the theme is empty, because the next lines dereference it.
    ASSERT_TRUE(theme);
    EXPECT_EQ(theme->text, 0x222222u);
    EXPECT_EQ(theme->selection.background, 0x333333u);
}

}  // namespace
}  // namespace VRK::Quotix
