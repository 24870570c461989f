#include "app/frame/layout/window_placement.h"

#include <algorithm>
#include <cctype>

namespace VRK::KORV {
namespace {

SettingsRect Shifted(const SettingsRect& rect, std::int32_t dx, std::int32_t dy)
{
    return {rect.left + dx, rect.top + dy, rect.right + dx, rect.bottom + dy};
}

std::int32_t Overlap(std::int32_t a0, std::int32_t a1, std::int32_t b0, std::int32_t b1)
{
    return std::max(0, std::min(a1, b1) - std::max(a0, b0));
}

// Enough of the window's top edge shows on the screen that it can be grabbed and moved.
bool ShowsOn(const SettingsRect& window, const SettingsRect& screen)
{
    const std::int32_t wide = Overlap(window.left, window.right, screen.left, screen.right);
    const bool topInside = window.top >= screen.top && window.top < screen.bottom - kOnScreenMargin / 2;
    return wide >= kOnScreenMargin && topInside;
}

}  // namespace

WindowPlacementRecord PlacementToStore(const SettingsRect& normalRect, WindowShowState state, std::int32_t flags,
                                       const SettingsRect& availableArea)
{
    WindowPlacementRecord record;
    record.rect = Shifted(normalRect, -availableArea.left, -availableArea.top);
    record.flags = flags;
    record.showCmd = state == WindowShowState::Maximized ? kShowCmdMaximized : kShowCmdNormal;
    return record;
}

RestoredPlacement PlacementToRestore(const WindowPlacementRecord& stored, const SettingsRect& availableArea,
                                     const std::vector<SettingsRect>& screens)
{
    RestoredPlacement placement;
    placement.maximized = stored.showCmd == kShowCmdMaximized;
    if (stored.rect.right <= stored.rect.left || stored.rect.bottom <= stored.rect.top) {
        placement.keepPosition = true;
        return placement;
    }
    SettingsRect rect = Shifted(stored.rect, availableArea.left, availableArea.top);
    // The screen that shows the window keeps it, else the primary one; a place saved on a
    // larger screen is made to fit the one it comes back on.
    const auto shown = std::find_if(screens.begin(), screens.end(),
                                    [&rect](const SettingsRect& screen) { return ShowsOn(rect, screen); });
    const SettingsRect& area = shown != screens.end() ? *shown : availableArea;
    // A window past the edge by less than the margin stays where the user left it.
    const bool fits = shown != screens.end() && rect.left >= area.left - kOnScreenMargin &&
                      rect.top >= area.top - kOnScreenMargin && rect.right <= area.right + kOnScreenMargin &&
                      rect.bottom <= area.bottom + kOnScreenMargin;
    if (fits) {
        placement.rect = rect;
        return placement;
    }
    const std::int32_t areaWidth = area.right - area.left;
    const std::int32_t areaHeight = area.bottom - area.top;
    const std::int32_t width = std::clamp(rect.right - rect.left, 1, std::max(1, areaWidth));
    const std::int32_t height = std::clamp(rect.bottom - rect.top, 1, std::max(1, areaHeight));
    const std::int32_t left = std::clamp(rect.left, area.left, std::max(area.left, area.right - width));
    const std::int32_t top = std::clamp(rect.top, area.top, std::max(area.top, area.bottom - height));
    placement.rect = {left, top, left + width, top + height};
    return placement;
}

bool IsEmbeddedOrAutomated(const std::vector<std::string>& arguments)
{
    for (const std::string& argument : arguments) {
        if (argument.size() < 2 || (argument[0] != '-' && argument[0] != '/'))
            continue;
        std::string name = argument.substr(argument[1] == '-' ? 2 : 1);
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        if (name == "embedding" || name == "automation")
            return true;
    }
    return false;
}

bool WritePlacement(VRK::UI::CVRKPRegistry& registry, const WindowPlacementRecord& record)
{
    if (!registry.CreateKey(kWindowPlacementKey))
        return false;
    return registry.Write("MainWindowRect", record.rect) && registry.Write("Flags", record.flags) &&
           registry.Write("ShowCmd", record.showCmd);
}

std::optional<WindowPlacementRecord> ReadPlacement(VRK::UI::CVRKPRegistry& registry)
{
    if (!registry.Open(kWindowPlacementKey))
        return std::nullopt;
    WindowPlacementRecord record;
    registry.Read("MainWindowRect", record.rect);
    registry.Read("Flags", record.flags);
    if (!registry.Read("ShowCmd", record.showCmd))
        record.showCmd = kShowCmdNormal;
    return record;
}

}  // namespace VRK::KORV
