/*
 * Builds the property page of the watch grid and turns an edited property into settings. One
 * static table gives each property its group, kind and start value, and a property's position in
 * that table is its id. Filling the page walks the table to add the items, then writes the present
 * settings over their start values by id. An edit goes the other way: the decision function stores
 * the value in the settings or options and returns effects that tell the caller what to apply. The
 * last two functions work out grid colours from the settings and change nothing themselves.
 */
#include "quotix/grid/watch_property_page.h"

#include <cstring>

namespace VRK::Quotix {

namespace {

constexpr const char16_t* kBorder = u"Specifies the default dialog border color";
constexpr const char16_t* kNone = u"";

using K = WatchPropKind;

// The order of the rows is a contract: the fill and decision functions address properties by
// literal ids such as 10 or 24 as well as by kProp constants. A row inserted in the middle shifts
// the ids after it, so those numbers, the constants and the value arrays must move with it.
std::vector<WatchPropSpec> MakeTable()
{
    std::vector<WatchPropSpec> t;
    auto add = [&t](const char16_t* group, const char16_t* caption, K kind, const char16_t* description,
                    std::int32_t start, const char16_t* startText = nullptr,
                    std::vector<std::u16string> options = {}) {
        // The id is the table's size before the row goes in: Font gets 0, Buy Color 1, Buy under
        // Enable Color 10, and GammaLot, the last row, 40.
        t.push_back({static_cast<int>(t.size()), group, caption, kind, description, start, startText,
                     std::move(options)});
    };
    add(u"Font", u"Font", K::Font, u"Change Font", 0);
    // The colour start values from here on are repeated as the automatic colours in
    // DecideWatchProperty. Change both together, or choosing the default would give another colour
    // than the page starts with.
    add(u"Color", u"Buy Color", K::Color, kBorder, 0xFF0000);
    add(u"Color", u"Sell Color", K::Color, kBorder, 0x0000FF);
    add(u"Color", u"Selection BackGround Color", K::Color, u"Selection Back color", 0x707040);
    add(u"Color", u"Selection Font Color", K::Color, u"Selection Font color", 0xFFFFFF);
    add(u"Color", u"BackGround Color", K::Color, kBorder, 0x000000);
    add(u"Color", u"Font Color", K::Color, kBorder, 0xFFFFFF);
    add(u"Color", u"Duplicate Script Color", K::Color, u"Specifies Duplicate Script color", 0x00FFFF);
    // A start of -1 is the "Default" mark that ColorOr tests for, so these two begin without a
    // colour of their own.
    add(u"Color", u"CE", K::Color, u"Specifies the default dialog Call color", -1);
    add(u"Color", u"PE", K::Color, u"Specifies the default dialog Put color", -1);
    // Takes ids 10 to 15 in this caption order; the flags array of the fill and the cases of the
    // decision rely on it.
    for (const char16_t* caption : {u"Buy", u"BuyQty", u"Sell", u"SellQty", u"LTP", u"LTQ"})
        add(u"Enable Color", caption, K::Bool, kNone, 1);
    add(u"Enable Color", u"Symbol", K::Bool, kNone, 0);
    add(u"Enable Color", u"Duplicate Script Highlight", K::Bool, kNone, 1);
    add(u"Property", u"Whole Row Select", K::Bool, kNone, 1);
    add(u"Property", u"Show Grid Row", K::Bool, kNone, 0);
    add(u"Property", u"RollOver", K::Bool, kNone, 1);
    add(u"Property", u"AutoSave", K::Bool, kNone, 1);
    add(u"Property", u"AutoScroll on Paste", K::Bool, kNone, 1);
    add(u"Property", u"No. of Frozen Columns", K::Int, kNone, 0);
    add(u"High/Low", u"High", K::Color, kBorder, 0xFACE87);
    add(u"High/Low", u"Low", K::Color, kBorder, 0x7280FA);
    add(u"High/Low", u"Timer", K::Int, u"When Set to (-1) Timer Would be Disable.\n (0) it would be unlimited.", 20);
    add(u" Global", u"Script Allow Multiple", K::Bool, u"Script Allow Multiple", 0);
    add(u" Global", u"Script Insert", K::FixedChoice, u"Script Insert", 0, u"Before", {u"Before", u"After"});
    add(u" Global", u"SecurityID Editable", K::Bool, u"SecurityID Editable", 0);
    add(u" Global", u"ZERO LTP", K::Bool, u"ZERO LTP", 0);
    add(u" Global", u"Spread", K::Bool, u"Spread", 0);
    // The decimals are edited as text, so their start is a string and the number beside it stays
    // 0. Reading them back goes through ParseGreekDecimals.
    add(u" Decimal", u"IV", K::Text, u"IV", 0, u"2");
    add(u" Decimal", u"Delta", K::Text, u"Delta", 0, u"2");
    add(u" Decimal", u"Theta", K::Text, u"Theta", 0, u"2");
    add(u" Decimal", u"Vega", K::Text, u"Vega", 0, u"2");
    add(u" Decimal", u"Gamma", K::Text, u"Gammma", 0, u"4");
    for (const char16_t* caption : {u"DeltaLot", u"ThetaLot", u"VegaLot"})
        add(u" Decimal", caption, K::Text, caption, 0, u"0");
    add(u" Decimal", u"GammaLot", K::Text, u"GammaLot", 0, u"4");
    return t;
}

// The decimals captions in the order of GreeksFormats.
constexpr const char16_t* kGreekCaptions[9] = {u"IV",       u"Delta",    u"Theta",   u"Vega",    u"Gamma",
                                               u"DeltaLot", u"ThetaLot", u"VegaLot", u"GammaLot"};

// Decimal digits and a minus sign are ASCII, so widening char by char is exact.
std::u16string Digits(std::int32_t value)
{
    const std::string narrow = std::to_string(value);
    return std::u16string(narrow.begin(), narrow.end());
}

std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// Any unit outside ASCII becomes one '?', so the length stays the same but such text does not
// survive the way back through Wide.
std::string Narrow(const std::u16string& text)
{
    std::string result;
    result.reserve(text.size());
    for (char16_t c : text)
        result.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    return result;
}

// The number is set for any kind; a font property also gets the default font, and a property with
// a start text also gets that text.
WatchPropValue StartValue(const WatchPropSpec& prop, const KorvuLogFont& defaultFont)
{
    WatchPropValue value = WatchPropValue::Of(prop.Start);
    if (prop.Kind == K::Font)
        value.Font = defaultFont;
    if (prop.StartText != nullptr)
        value.Text = prop.StartText;
    return value;
}

// A colour property's value, or its automatic colour for "Default".
std::int32_t ColorOr(const WatchPropValue& value, std::int32_t automatic)
{
    // -1 stands for "Default". For the call and put colours the automatic value is itself -1, so
    // the mark is stored as it is.
    return value.Number == -1 ? automatic : value.Number;
}

}  // namespace

// Built on the first call and never changed afterwards, so references and pointers into it, such
// as those from FindWatchProperty, stay valid while the program runs.
const std::vector<WatchPropSpec>& WatchPropertyTable()
{
    static const std::vector<WatchPropSpec> table = MakeTable();
    return table;
}

// The id doubles as the index, so the lookup is a range check; an id below 0 or past the last row
// gives null.
const WatchPropSpec* FindWatchProperty(int id)
{
    const auto& table = WatchPropertyTable();
    return id >= 0 && id < static_cast<int>(table.size()) ? &table[static_cast<std::size_t>(id)] : nullptr;
}

// Not a pure read of the settings: the back and text colours in them are overwritten first. Items
// are added with their start values and then set to the present ones, so the list receives both.
void FillWatchPropertyPage(IWatchPropertyList& list, WatchSettings& settings, const GlobalWatchOptions& options,
                           const WatchPageSource& source)
{
    list.Clear();
    // Must come before the colors array is built, because ids 5 and 6 show these two fields and
    // would otherwise show the stored colours instead of the ones in use.
    settings.BackColor = source.PresentBackColor;
    settings.TextColor = source.PresentTextColor;

    std::u16string group;
    for (const WatchPropSpec& prop : WatchPropertyTable()) {
        // A heading is added whenever the group name differs from the previous row's, so rows of
        // one group must stand together in the table or the heading would appear twice.
        if (group != prop.Group) {
            group = prop.Group;
            list.AddGroup(group);
        }
        list.AddItem(prop, StartValue(prop, source.DefaultFont));
        // The item already carries the default font as its start value; the grid's font is set
        // over it when any byte of the two structures differs.
        if (prop.Id == kPropFont && std::memcmp(&source.GridFont, &source.DefaultFont, sizeof(KorvuLogFont)) != 0) {
            WatchPropValue font;
            font.Font = source.GridFont;
            list.SetValue(kPropFont, K::Font, font);
        }
    }

    // Ordered by id from kPropBuyColor to kPropPutColor, since the loop below indexes it by the
    // distance from the first id.
    const std::int32_t colors[] = {settings.BuyColor,           settings.SellColor, settings.SelectionBackColor,
                                   settings.SelectionTextColor, settings.BackColor, settings.TextColor,
                                   settings.DuplicateColor,     settings.CallColor, settings.PutColor};
    for (int id = kPropBuyColor; id <= kPropPutColor; ++id)
        list.SetValue(id, K::Color, WatchPropValue::Of(colors[id - kPropBuyColor]));
    // Thirteen entries for ids 10 to 22 in table order; id 17, for example, reads flags[7], the
    // duplicate highlight. A new switch needs its entry here and the loop's bounds moved.
    const bool flags[] = {settings.EnableColorBuy,    settings.EnableColorBuyQty, settings.EnableColorSell,
                          settings.EnableColorSellQty, settings.EnableColorLtp,    settings.EnableColorLtq,
                          settings.EnableColorSymbol, settings.DuplicateHighlight, settings.WholeRowSelect == 1,
                          settings.ShowGridLines == 1, settings.RollOver,          settings.AutoSave,
                          settings.AutoScrollOnPaste};
    for (int id = 10; id <= 22; ++id)
        list.SetValue(id, K::Bool, WatchPropValue::Of(flags[id - 10] ? 1 : 0));
    list.SetValue(kPropFrozenColumns, K::Int, WatchPropValue::Of(settings.FrozenColumns));
    list.SetValue(24, K::Color, WatchPropValue::Of(settings.HighColor));
    list.SetValue(25, K::Color, WatchPropValue::Of(settings.LowColor));
    list.SetValue(26, K::Int, WatchPropValue::Of(settings.HighLowTimer));
    list.SetValue(27, K::Bool, WatchPropValue::Of(options.MultipleAllow ? 1 : 0));
    list.SetValue(kPropScriptInsert, K::FixedChoice, WatchPropValue::OfText(Wide(options.InsertPosition)));
    list.SetValue(kPropSecurityIdEditable, K::Bool, WatchPropValue::Of(options.SecurityIdEditable ? 1 : 0));
    list.SetValue(30, K::Bool, WatchPropValue::Of(options.ZeroLtp ? 1 : 0));
    list.SetValue(kPropSpread, K::Bool, WatchPropValue::Of(options.Spread ? 1 : 0));
    // The nine decimals properties follow kPropIv without a gap, in the order of GreekDecimals:
    // index 4 is Gamma.
    for (int index = 0; index < 9; ++index)
        list.SetValue(kPropIv + index, K::Text, WatchPropValue::OfText(Digits(GreekDecimals(settings, index))));
}

// The match is exact, including case. The -1 for an unknown caption must be tested before the
// result is used as an index into GreekDecimals.
int GreekIndexOfCaption(const std::u16string& caption)
{
    for (int index = 0; index < 9; ++index)
        if (caption == kGreekCaptions[index])
            return index;
    return -1;
}

// Returns the field itself, so the caller can both read and assign through it. The index is not
// checked: it must be 0 to 8, in the same order as kGreekCaptions.
std::int32_t& GreekDecimals(WatchSettings& settings, int index)
{
    std::int32_t* fields[9] = {&settings.IvDecimals,       &settings.DeltaDecimals,    &settings.ThetaDecimals,
                               &settings.VegaDecimals,     &settings.GammaDecimals,    &settings.DeltaLotDecimals,
                               &settings.ThetaLotDecimals, &settings.VegaLotDecimals,  &settings.GammaLotDecimals};
    return *fields[index];
}

// Gives a number of decimals from 0 to 10, or none when the text is empty or out of that range.
// Characters after the digits are ignored: " +4x" gives 4, "abc" gives 0, "-1" and "11" give none.
std::optional<int> ParseGreekDecimals(const std::u16string& text)
{
    if (text.empty())
        return std::nullopt;
    // As atoi reads it: blanks, a sign, digits; no digits give 0.
    std::size_t at = 0;
    while (at < text.size() && (text[at] == u' ' || text[at] == u'\t'))
        ++at;
    bool negative = false;
    // The position moves past either sign, but only a minus sets the flag.
    if (at < text.size() && (text[at] == u'-' || text[at] == u'+'))
        negative = text[at++] == u'-';
    long long number = 0;
    // Stopping once the number passes 1000 keeps a long digit string from overflowing: "99999"
    // stops at 9999, which the range test below still refuses.
    while (at < text.size() && text[at] >= u'0' && text[at] <= u'9' && number <= 1000)
        number = number * 10 + (text[at++] - u'0');
    if (negative)
        number = -number;
    if (number < 0 || number > 10)
        return std::nullopt;
    return static_cast<int>(number);
}

// Stores one edited value and reports what the caller has left to do. An unknown id returns the
// untouched effects and changes no setting. The font and the frozen columns are not stored here;
// they are handed over in the effects alone.
WatchPropertyEffects DecideWatchProperty(int id, const WatchPropValue& value, WatchSettings& settings,
                                         GlobalWatchOptions& options)
{
    WatchPropertyEffects effects;
    const WatchPropSpec* prop = FindWatchProperty(id);
    if (prop == nullptr)
        return effects;
    effects.Known = true;
    // Computed for all kinds, but meaningful just for the switches, where any number but 0 counts
    // as on.
    const bool on = value.Number != 0;
    switch (id) {
    case kPropFont:
        effects.SetFont = true;
        break;
    case kPropBuyColor:
        settings.BuyColor = ColorOr(value, 0xFF0000);
        break;
    case kPropSellColor:
        settings.SellColor = ColorOr(value, 0x0000FF);
        break;
    case kPropSelectionBack:
        settings.SelectionBackColor = ColorOr(value, 0x707040);
        // SelectionColor is 1 after a background colour changed and 2 after a text colour, for the
        // selection's pair and the grid's pair alike.
        effects.SelectionColor = 1;
        break;
    case kPropSelectionText:
        settings.SelectionTextColor = ColorOr(value, 0xFFFFFF);
        effects.SelectionColor = 2;
        break;
    case kPropBackColor:
        settings.BackColor = ColorOr(value, 0x000000);
        effects.SelectionColor = 1;
        break;
    case kPropTextColor:
        settings.TextColor = ColorOr(value, 0xFFFFFF);
        // Passes on the stored colour, after "Default" has been replaced, not the raw value from
        // the page.
        effects.ReferenceTextColor = settings.TextColor;
        effects.SelectionColor = 2;
        break;
    case kPropDuplicateColor:
        settings.DuplicateColor = ColorOr(value, 0x00FFFF);
        effects.OptionColors = true;
        break;
    case kPropCallColor:
        settings.CallColor = ColorOr(value, -1);
        effects.CallPutColors = true;
        break;
    case kPropPutColor:
        settings.PutColor = ColorOr(value, -1);
        effects.CallPutColors = true;
        break;
    case 10: settings.EnableColorBuy = on; break;
    case 11: settings.EnableColorBuyQty = on; break;
    case 12: settings.EnableColorSell = on; break;
    case 13: settings.EnableColorSellQty = on; break;
    case 14: settings.EnableColorLtp = on; break;
    case 15: settings.EnableColorLtq = on; break;
    case 16: settings.EnableColorSymbol = on; break;
    case 17:
        settings.DuplicateHighlight = on;
        effects.OptionColors = true;
        break;
    case 18:
        settings.WholeRowSelect = on ? 1 : 0;
        effects.SelectionMode = true;
        break;
    case 19:
        settings.ShowGridLines = on ? 1 : 0;
        effects.GridLines = true;
        break;
    case 20: settings.RollOver = on; break;
    case 21: settings.AutoSave = on; break;
    case 22: settings.AutoScrollOnPaste = on; break;
    case kPropFrozenColumns:
        // Accepts 0 to 10. For 11 the refusal is flagged and no column count is passed on.
        if (value.Number < 0 || value.Number > 10)
            effects.Refused = true;
        else
            effects.FrozenColumns = value.Number;
        break;
    case 24:
        settings.HighColor = ColorOr(value, 0xFACE87);
        break;
    case 25:
        settings.LowColor = ColorOr(value, 0x7280FA);
        break;
    case 26:
        settings.HighLowTimer = value.Number;
        break;
    case 27: options.MultipleAllow = on; break;
    case kPropScriptInsert:
        options.SetInsertPosition(Narrow(value.Text));
        break;
    case kPropSecurityIdEditable:
        options.SecurityIdEditable = on;
        effects.SecurityIdEditable = true;
        break;
    case 30: options.ZeroLtp = on; break;
    case kPropSpread:
        options.Spread = on;
        // Carries the new state, so the caller need not read the options again.
        effects.Spread = on;
        break;
    // Reached by the decimals properties, ids kPropIv to kPropIv + 8. A property added to the
    // table after them needs a case of its own, or its index would run past the nine fields. Text
    // that does not parse leaves the setting as it was and GreekIndex unset.
    default: {
        const int index = id - kPropIv;
        if (const std::optional<int> decimals = ParseGreekDecimals(value.Text)) {
            GreekDecimals(settings, index) = *decimals;
            effects.GreekIndex = index;
        }
        break;
    }
    }
    return effects;
}

// Applies a colour change to a copy of the present theme. Both selection colours are written in
// either mode; the flag then picks whether the grid's background or its text follows, and block 0
// takes the same colour as the grid.
UI::GridColors SelectionColorTheme(const UI::GridColors& present, const WatchSettings& settings, bool background,
                                   std::uint32_t gridText)
{
    UI::GridColors theme = present;
    theme.selection.background = static_cast<std::uint32_t>(settings.SelectionBackColor);
    theme.selection.text = static_cast<std::uint32_t>(settings.SelectionTextColor);
    if (background) {
        theme.background = static_cast<std::uint32_t>(settings.BackColor);
        theme.blocks[0].background = static_cast<std::uint32_t>(settings.BackColor);
        return theme;
    }
    // Must be read before the next line overwrites the text colour, as it decides where the header
    // text comes from.
    const bool textWasNone = theme.text == UI::kNoGridColor;
    theme.text = static_cast<std::uint32_t>(settings.TextColor);
    theme.blocks[0].text = static_cast<std::uint32_t>(settings.TextColor);
    // The header pair (112, 116) and the selected header's text (136).
    if (theme.blocks[5].background == theme.blocks[5].text)
        theme.blocks[5].text = textWasNone ? gridText : theme.blocks[6].text;
    else
        theme.blocks[6].text = textWasNone ? gridText : theme.blocks[5].text;
    return theme;
}

// Builds the whole theme from the settings in one go, background and text together. No theme
// results when both grid colours are -1, even if selection colours are set; one of them being set
// is enough to go on.
std::optional<UI::GridColors> WatchThemeColors(const UI::GridColors& present, const WatchSettings& settings,
                                               std::uint32_t gridText)
{
    if (settings.BackColor == -1 && settings.TextColor == -1)
        return std::nullopt;
    UI::GridColors theme = present;
    const bool textWasNone = theme.text == UI::kNoGridColor;
    theme.background = static_cast<std::uint32_t>(settings.BackColor);
    theme.blocks[0].background = static_cast<std::uint32_t>(settings.BackColor);
    theme.text = static_cast<std::uint32_t>(settings.TextColor);
    theme.blocks[0].text = static_cast<std::uint32_t>(settings.TextColor);
    // Fills the header texts that have no colour yet and leaves those that do, unlike
    // SelectionColorTheme, which replaces one of the two in its text mode.
    if (textWasNone) {
        if (theme.blocks[5].text == UI::kNoGridColor)
            theme.blocks[5].text = gridText;
        if (theme.blocks[6].text == UI::kNoGridColor)
            theme.blocks[6].text = gridText;
    }
    theme.selection.background = static_cast<std::uint32_t>(settings.SelectionBackColor);
    theme.selection.text = static_cast<std::uint32_t>(settings.SelectionTextColor);
    return theme;
}

}  // namespace VRK::Quotix
