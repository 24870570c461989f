#pragma once
// What the workspace keeps of a tool bar, apart from the widgets: the bar's own values and
// one entry per button or separator, written to and read from the tool bar's key
// "Workspace\VRKToolBars\<id>". Plain C++ over the registry interface, so the key round
// trip is tested without a window.

#include <cstdint>
#include <string>
#include <vector>

#include "ui/xml/xml_settings.h"

namespace VRK::UI {

inline constexpr const char* kToolbarKeyPrefix = "Workspace\\VRKToolBars\\";
// The format of the keys we write: separators are entries of their own and every button
// kind loads. A key of another format is left alone.
inline constexpr std::int32_t kToolbarKeyFormat = 2;

// The class names an entry is stored under, one per kind of button.
inline constexpr const char* kButtonClassPlain = "CVRKPToolbarButton";
inline constexpr const char* kButtonClassMenu = "CVRKPToolbarMenuButton";
inline constexpr const char* kButtonClassCombo = "CVRKPToolbarComboBoxButton";
inline constexpr const char* kButtonClassEdit = "CVRKPToolbarEditBoxButton";
inline constexpr const char* kButtonClassSeparator = "Separator";

// The style bits that say a button is pressed or switched on; a loaded button is neither.
inline constexpr std::uint32_t kButtonStateBits = 0x30000;

enum class ToolbarButtonKind { Separator, Button, MenuButton, ComboBox, EditBox };

const char* ButtonClassName(ToolbarButtonKind kind);
// False for a class name no kind has (the entry is skipped).
bool ButtonKindFromClass(const std::string& name, ToolbarButtonKind& kind);

struct ToolbarEntry {
    ToolbarButtonKind kind = ToolbarButtonKind::Button;
    std::int32_t id = 0;  // the command id; 0 for a separator
    std::uint32_t style = 0;
    std::int32_t image = -1;
    std::string text;
    bool userButton = false;
    bool dragCollection = false;
    bool labelShow = false;
    bool imageShow = true;
    bool visible = true;
    std::int32_t width = 0;      // combo and edit boxes
    std::int32_t menuResId = 0;  // combo boxes
    bool operator==(const ToolbarEntry&) const = default;

    static ToolbarEntry Separator()
    {
        ToolbarEntry entry;
        entry.kind = ToolbarButtonKind::Separator;
        return entry;
    }
};

struct ToolbarState {
    std::int32_t id = 0;
    SettingsRect rect;  // screen coordinates
    bool visible = false;
    bool floating = false;
    std::vector<ToolbarEntry> entries;
    std::string name;
    bool textLabels = false;
    std::uint32_t align = 0;  // the alignment bits of the base control bar record
    std::int32_t visibleState = 0;
    bool operator==(const ToolbarState&) const = default;
};

enum class ToolbarLoadResult { Loaded, Missing, OtherFormat };

// "Workspace\VRKToolBars\538" for bar 538.
std::string ToolbarKey(std::int32_t barId);

// Writes the tool bar's key (the old one first removed, so no entry of a longer bar stays);
// false when the key cannot be made.
bool SaveToolbarKey(CVRKPRegistry& registry, const ToolbarState& state);
// Reads the key of bar barId. Entries of an unknown class are skipped (logged); a key of
// another format leaves state untouched.
ToolbarLoadResult LoadToolbarKey(CVRKPRegistry& registry, std::int32_t barId, ToolbarState& state);

}  // namespace VRK::UI
