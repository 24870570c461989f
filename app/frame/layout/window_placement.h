#pragma once
// The main window's place as the workspace keeps it: key "WindowPlacement" of the user
// tree with "MainWindowRect", "Flags" and "ShowCmd". The rectangle is kept relative to the
// available area of the screen (the desktop without its panels), so a panel moved or a
// second screen added does not shift the window; a window whose stored place lies off
// every screen comes back on the primary one. Plain decisions; the frame applies them.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ui/xml/xml_settings.h"

namespace VRK::KORV {

using VRK::UI::SettingsRect;

inline constexpr const char* kWindowPlacementKey = "WindowPlacement";
inline constexpr std::int32_t kShowCmdNormal = 1;     // shown normally
inline constexpr std::int32_t kShowCmdMaximized = 3;  // shown maximised
// How much of a window must lie on a screen for its place to count as on screen.
inline constexpr std::int32_t kOnScreenMargin = 40;

enum class WindowShowState { Normal, Maximized, Minimized };

struct WindowPlacementRecord {
    SettingsRect rect;  // relative to the available area's top-left corner
    std::int32_t flags = 0;
    std::int32_t showCmd = kShowCmdNormal;
    bool operator==(const WindowPlacementRecord&) const = default;
};

struct RestoredPlacement {
    SettingsRect rect;  // screen coordinates of the normal (not maximised) window
    bool maximized = false;
    bool keepPosition = false;  // no usable rectangle stored: the window stays where it is
    bool operator==(const RestoredPlacement&) const = default;
};

// What is stored for a window whose normal rectangle (screen coordinates) and state are given.
WindowPlacementRecord PlacementToStore(const SettingsRect& normalRect, WindowShowState state, std::int32_t flags,
                                       const SettingsRect& availableArea);
// Where a stored placement puts the window: back to screen coordinates, moved onto the
// primary screen's available area (and made to fit it) when no screen shows enough of it.
RestoredPlacement PlacementToRestore(const WindowPlacementRecord& stored, const SettingsRect& availableArea,
                                     const std::vector<SettingsRect>& screens);

// A command line that starts the program embedded or automated leaves the placement alone.
bool IsEmbeddedOrAutomated(const std::vector<std::string>& arguments);

bool WritePlacement(VRK::UI::CVRKPRegistry& registry, const WindowPlacementRecord& record);
// Nothing when the key is missing.
std::optional<WindowPlacementRecord> ReadPlacement(VRK::UI::CVRKPRegistry& registry);

}  // namespace VRK::KORV
