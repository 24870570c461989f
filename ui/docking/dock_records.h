#pragma once
// What the "DockManager" key holds beside the main window's own state bytes: the format
// version, the auto-hidden panes, the floating panes and the panes hidden as tabbed
// documents; with the rules that place them again (a floating pane off every screen comes
// back on screen) and the rules of a pane's caption (double-click, maximise button).

#include <QRect>
#include <QString>
#include <QVector>
#include <cstdint>
#include <vector>

#include "ui/xml/xml_settings.h"

namespace VRK::UI {

// The layout's format; a workspace of another version leaves the layout as built.
inline constexpr std::int32_t kDockLayoutFormat = 1;

inline constexpr const char* kDockManagerKey = "DockManager";
inline constexpr const char* kDockManagerProfile = "DockManager\\";
inline constexpr const char* kPluginPanesKey = "PLUGINDLLS\\";

// The alignment bits of a pane (the "Align" mask 0xF000).
inline constexpr std::uint32_t kAlignLeft = 0x1000;
inline constexpr std::uint32_t kAlignTop = 0x2000;
inline constexpr std::uint32_t kAlignRight = 0x4000;
inline constexpr std::uint32_t kAlignBottom = 0x8000;
inline constexpr std::uint32_t kAlignMask = 0xF000;

// One auto-hidden pane: its button's side and place on the strip.
struct AutoHideRecord {
    std::int32_t barId = -1;
    std::uint32_t alignment = kAlignLeft;
    std::int32_t order = 0;
    std::int32_t visible = 1;
    SettingsRect rect;  // the slid-out panel's size
    std::int32_t firstInGroup = 1;
    std::int32_t lastInGroup = 1;
    std::int32_t activeInGroup = 1;
    bool operator==(const AutoHideRecord&) const = default;
};

// One floating pane: its window rectangle, and the one it returns to from maximised.
struct FloatingRecord {
    std::int32_t barId = -1;
    SettingsRect rect;
    SettingsRect normalRect;
    std::int32_t visible = 1;
    std::int32_t maximized = 0;
    bool operator==(const FloatingRecord&) const = default;
};

struct DockManagerRecord {
    std::int32_t formatVersion = kDockLayoutFormat;
    std::vector<std::uint8_t> mainWindowState;
    std::vector<AutoHideRecord> autoHidden;
    std::vector<FloatingRecord> floating;
    std::vector<std::int32_t> hiddenTabbed;  // every pane hidden as a tabbed document
    bool operator==(const DockManagerRecord&) const = default;
};

// Writes the record under "DockManager" (the key is made; the caller deleted the old one).
bool WriteDockManagerRecord(CVRKPRegistry& registry, const DockManagerRecord& record);
// False when the key is missing; a missing value keeps the record's default.
bool ReadDockManagerRecord(CVRKPRegistry& registry, DockManagerRecord& record);

SettingsRect ToSettingsRect(const QRect& rect);
QRect ToQRect(const SettingsRect& rect);

// A rectangle that meets none of the areas moves into the first (the primary screen's
// work area), kept whole where it fits; one that meets an area stays as it is.
QRect BringOnScreen(const QRect& rect, const QVector<QRect>& availableAreas);

// The maximised rectangle of a floating pane: the work area it mostly lies on.
QRect MaximisedRect(const QRect& rect, const QVector<QRect>& availableAreas);

// What the theme dialog's switches set on the panes and the tab groups.
struct DockingSwitches {
    int tabStyle = 0;               // 0 default, 4 OneNote, 5 the themed style
    bool flatTabs = false;          // document-mode tabs
    bool tabColours = false;        // the docking panes' tabs coloured
    bool tabSwap = true;            // tabs may be dragged to another place
    bool showOnClick = false;       // an auto-hidden pane slides out on click only
    bool animation = true;          // auto-hidden panes slide
    bool maximizeUndocked = false;  // floating panes have a maximise button
    bool doubleClickMaximizes = false;
    bool operator==(const DockingSwitches&) const = default;
};

// What a double-click on a pane's caption does.
enum class CaptionDoubleClick { ToggleFloating, ToggleMaximised };
CaptionDoubleClick DecideCaptionDoubleClick(bool floating, const DockingSwitches& switches);
// The maximise button shows on floating panes only, and only when its switch is on.
bool ShowsMaximiseButton(bool floating, const DockingSwitches& switches);

}  // namespace VRK::UI
