#pragma once
// A watch's page on the host's property pane: its 41 properties in seven groups, how the
// page is filled from the watch's settings, and what one edited property changes. The
// page is written through IWatchPropertyList (the host's list behind the plug-in header's
// calls, or a recording list in the tests); the decisions here touch only plain values and
// name the grid work left to do in WatchPropertyEffects.

#include "quotix/grid/grid_floor.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/plugin_api/korvu_plugin_api.h"
#include "quotix/model/watch_settings.h"
#include "quotix/model/global_watch_options.h"
#include "ui/grid/grid_colors.h"

namespace VRK::Quotix {

enum class WatchPropKind : std::uint8_t {
    Font,
    Color,  // a colour with its "Default" button (the automatic colour) and "Other..."
    Bool,
    Int,
    Text,         // free text
    FixedChoice,  // one of the options, no typing
};

// A property's value: Number carries a boolean (0 or 1), an int or a colour.
struct WatchPropValue {
    std::int32_t Number = 0;
    KorvuLogFont Font{};
    std::u16string Text;

    static WatchPropValue Of(std::int32_t number)
    {
        WatchPropValue value;
        value.Number = number;
        return value;
    }
    static WatchPropValue OfText(std::u16string text)
    {
        WatchPropValue value;
        value.Text = std::move(text);
        return value;
    }
};

// One row of the page. A colour's Start is also its automatic colour.
struct WatchPropSpec {
    int Id;
    const char16_t* Group;
    const char16_t* Caption;
    WatchPropKind Kind;
    const char16_t* Description;
    std::int32_t Start;           // Bool, Int, Color
    const char16_t* StartText;    // Text, FixedChoice
    std::vector<std::u16string> Options;
};

// The page in the order it is made; ids 0 to 40.
const std::vector<WatchPropSpec>& WatchPropertyTable();
const WatchPropSpec* FindWatchProperty(int id);

// The ids the code names.
enum WatchPropId : int {
    kPropFont = 0,
    kPropBuyColor = 1,
    kPropSellColor = 2,
    kPropSelectionBack = 3,
    kPropSelectionText = 4,
    kPropBackColor = 5,
    kPropTextColor = 6,
    kPropDuplicateColor = 7,
    kPropCallColor = 8,
    kPropPutColor = 9,
    kPropFrozenColumns = 23,
    kPropScriptInsert = 28,
    kPropSecurityIdEditable = 29,
    kPropSpread = 31,
    kPropIv = 32,
    kPropGammaLot = 40,
};

// The pane's list as the page writes it. Thread: the UI thread.
class IWatchPropertyList {
public:
    virtual ~IWatchPropertyList() = default;
    // Empties the list (its context menu on).
    virtual void Clear() = 0;
    // A new group at the end; the items after it go into it.
    virtual void AddGroup(const std::u16string& name) = 0;
    virtual void AddItem(const WatchPropSpec& prop, const WatchPropValue& start) = 0;
    // The value of the item with that id.
    virtual void SetValue(int id, WatchPropKind kind, const WatchPropValue& value) = 0;
};

// What filling a page needs beside the settings: the host's default font, the grid's font,
// and the colours the grid shows now (-1: none).
struct WatchPageSource {
    KorvuLogFont DefaultFont{};
    KorvuLogFont GridFont{};
    std::int32_t PresentBackColor = -1;
    std::int32_t PresentTextColor = -1;
};

// Makes the page and fills in the values. BackColor and TextColor of the settings take
// the grid's present colours first, so the page shows what the grid really has.
void FillWatchPropertyPage(IWatchPropertyList& list, WatchSettings& settings, const GlobalWatchOptions& options,
                           const WatchPageSource& source);

// The caption of the message a frozen-column count outside 0..10 gets.
inline constexpr const char16_t* kFrozenColumnsCaption = u"Watch";
inline constexpr const char16_t* kFrozenColumnsRefusal = u"You have permission to choose maximum 10 Columns to Freeze";

// The nine decimals captions, in the order of GreeksFormats; -1 for any other caption.
int GreekIndexOfCaption(const std::u16string& caption);
std::int32_t& GreekDecimals(WatchSettings& settings, int index);
// A decimals text as the page takes it: empty or outside 0..10 refused; no leading
// digits count as 0.
std::optional<int> ParseGreekDecimals(const std::u16string& text);

// The grid work an applied property leaves to do.
struct WatchPropertyEffects {
    bool Known = false;        // the id is one of the page's
    bool Refused = false;      // the value was refused (show kFrozenColumnsRefusal)
    bool SetFont = false;
    bool CallPutColors = false;
    bool OptionColors = false;
    int SelectionColor = 0;    // 1: the background changed, 2: the text
    bool SelectionMode = false;  // WholeRowSelect changed: the single-cell switch follows
    bool GridLines = false;
    std::optional<int> FrozenColumns;
    int GreekIndex = -1;       // a decimals column changed (its format is made again)
    std::optional<bool> Spread;
    bool SecurityIdEditable = false;  // every open watch applies the option
    std::int32_t ReferenceTextColor = -1;
};

// One edited property into the settings and options: the grid's part of the work comes
// back. A property the page lacks changes nothing.
WatchPropertyEffects DecideWatchProperty(int id, const WatchPropValue& value, WatchSettings& settings,
                                         GlobalWatchOptions& options);

// The grid's theme after a selection-colour change: the selected cells take the selection
// colours; a background change gives the background entries BackColor, a text change the
// text entries TextColor, and the header pair at 112/116 and the entry at 136 stay in step
// (gridText: the grid's own text colour now).
UI::GridColors SelectionColorTheme(const UI::GridColors& present, const WatchSettings& settings, bool background,
                                   std::uint32_t gridText);
// The theme for a component-wide theme change: null when the watch has neither colour.
std::optional<UI::GridColors> WatchThemeColors(const UI::GridColors& present, const WatchSettings& settings,
                                               std::uint32_t gridText);

}  // namespace VRK::Quotix
