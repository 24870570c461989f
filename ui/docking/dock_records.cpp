/*
 * Turns a docking layout record into registry keys and back, and holds the geometry and caption
 * rules used when panes are placed again. The writer and the reader mirror each other: counts and
 * tabbed ids lie directly under the main key, and auto-hidden and floating panes each get a
 * numbered sub-key. Opening or making a sub-key moves the registry to it, so values of the main
 * key are handled first. The rectangle and caption functions keep no state and depend only on
 * their arguments.
 */
#include "ui/docking/dock_records.h"

#include <string>

namespace VRK::UI {

namespace {

// The index is appended as decimal text, not formatted in: "MiniFrame-" with 2 gives
// "DockManager\MiniFrame-2".
std::string SubKey(const char* format, int index)
{
    return std::string(kDockManagerKey) + "\\" + format + std::to_string(index);
}

// Reads a value that may be missing: the default stays.
template <typename T>
void ReadOr(CVRKPRegistry& registry, const char* name, T& value)
{
    // Reads into a local, so a failed read cannot disturb the default in value.
    T read{};
    if (registry.Read(name, read))
        value = read;
}

}  // namespace

// The right and bottom edges are exclusive, computed from the size because QRect::right() is one
// less. A 100 by 50 rectangle at (10, 20) becomes {10, 20, 110, 70}, and ToQRect subtracts back to
// the same size.
SettingsRect ToSettingsRect(const QRect& rect)
{
    return {rect.left(), rect.top(), rect.left() + rect.width(), rect.top() + rect.height()};
}

QRect ToQRect(const SettingsRect& rect)
{
    return {rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
}

// Only a failure to make the main key returns false. A pane whose sub-key cannot be made is left
// out, yet the counts and the numbers of later panes stay, so the reader must tolerate gaps.
bool WriteDockManagerRecord(CVRKPRegistry& registry, const DockManagerRecord& record)
{
    if (!registry.CreateKey(kDockManagerKey))
        return false;
    registry.Write("FormatVersion", record.formatVersion);
    registry.Write("State", record.mainWindowState.data(), record.mainWindowState.size());
    registry.Write("AutoHideBars", static_cast<std::int32_t>(record.autoHidden.size()));
    registry.Write("CountMiniFrames", static_cast<std::int32_t>(record.floating.size()));
    registry.Write("HiddenMDITabbedBars", static_cast<std::int32_t>(record.hiddenTabbed.size()));
    // These ids belong to the main key, so they are written before the first CreateKey of a
    // sub-key.
    for (std::size_t k = 0; k < record.hiddenTabbed.size(); ++k)
        registry.Write("MDITabbedBarID-" + std::to_string(k), record.hiddenTabbed[k]);
    for (std::size_t d = 0; d < record.autoHidden.size(); ++d) {
        const AutoHideRecord& pane = record.autoHidden[d];
        if (!registry.CreateKey(SubKey("inAHCount-", static_cast<int>(d))))
            continue;
        registry.Write("BarID", pane.barId);
        registry.Write("Alignment", pane.alignment);
        registry.Write("Order", pane.order);
        registry.Write("Visible", pane.visible);
        registry.Write("rect", pane.rect);
        registry.Write("FirstInGroup", pane.firstInGroup);
        registry.Write("LastInGroup", pane.lastInGroup);
        registry.Write("ActiveInGroup", pane.activeInGroup);
    }
    for (std::size_t b = 0; b < record.floating.size(); ++b) {
        const FloatingRecord& pane = record.floating[b];
        if (!registry.CreateKey(SubKey("MiniFrame-", static_cast<int>(b))))
            continue;
        registry.Write("ID", pane.barId);
        registry.Write("rect", pane.rect);
        registry.Write("NormalRect", pane.normalRect);
        registry.Write("Visible", pane.visible);
        registry.Write("Maximized", pane.maximized);
    }
    return true;
}

// The record is reset first, so nothing from an earlier read survives, even when the result is
// false. The format version is only read here; comparing it is left to the caller.
bool ReadDockManagerRecord(CVRKPRegistry& registry, DockManagerRecord& record)
{
    record = DockManagerRecord{};
    if (!registry.Open(kDockManagerKey))
        return false;
    record.formatVersion = 0;  // a workspace without a version is of another format
    ReadOr(registry, "FormatVersion", record.formatVersion);
    registry.Read("State", record.mainWindowState);
    std::int32_t autoHidden = 0, floating = 0, hidden = 0;
    ReadOr(registry, "AutoHideBars", autoHidden);
    ReadOr(registry, "CountMiniFrames", floating);
    ReadOr(registry, "HiddenMDITabbedBars", hidden);
    // A missing count stays 0 and skips its loop, as does a negative one.
    for (std::int32_t k = 0; k < hidden; ++k) {
        std::int32_t id = -1;
        ReadOr(registry, ("MDITabbedBarID-" + std::to_string(k)).c_str(), id);
        if (id != -1)
            record.hiddenTabbed.push_back(id);
    }
    for (std::int32_t d = 0; d < autoHidden; ++d) {
        // A gap in the numbering is passed over, and the panes after it are still read.
        if (!registry.Open(SubKey("inAHCount-", d)))
            continue;
        AutoHideRecord pane;
        ReadOr(registry, "BarID", pane.barId);
        ReadOr(registry, "Alignment", pane.alignment);
        ReadOr(registry, "Order", pane.order);
        ReadOr(registry, "Visible", pane.visible);
        ReadOr(registry, "rect", pane.rect);
        ReadOr(registry, "FirstInGroup", pane.firstInGroup);
        ReadOr(registry, "LastInGroup", pane.lastInGroup);
        ReadOr(registry, "ActiveInGroup", pane.activeInGroup);
        // A sub-key without a BarID keeps the default -1 and is dropped, since no pane could be
        // found for it.
        if (pane.barId != -1)
            record.autoHidden.push_back(pane);
    }
    for (std::int32_t b = 0; b < floating; ++b) {
        if (!registry.Open(SubKey("MiniFrame-", b)))
            continue;
        FloatingRecord pane;
        ReadOr(registry, "ID", pane.barId);
        ReadOr(registry, "rect", pane.rect);
        ReadOr(registry, "NormalRect", pane.normalRect);
        ReadOr(registry, "Visible", pane.visible);
        ReadOr(registry, "Maximized", pane.maximized);
        if (pane.barId != -1)
            record.floating.push_back(pane);
    }
    return true;
}

QRect BringOnScreen(const QRect& rect, const QVector<QRect>& availableAreas)
{
    if (availableAreas.isEmpty())
        return rect;
    // One shared pixel is enough to leave the rectangle alone.
    for (const QRect& area : availableAreas) {
        if (area.intersects(rect))
            return rect;
    }
    const QRect& home = availableAreas.front();
    // The size is at least one pixel and at most the area's, which also keeps the upper bounds
    // passed to qBound from going negative.
    const int width = qMin(qMax(rect.width(), 1), home.width());
    const int height = qMin(qMax(rect.height(), 1), home.height());
    // Keep the pane's distance from the area's corner where it fits, else its corner.
    int left = home.left() + qBound(0, rect.left() - home.left(), home.width() - width);
    int top = home.top() + qBound(0, rect.top() - home.top(), home.height() - height);
    // A side that began outside the area goes to the corner instead of the far edge. In an area of
    // 1920 by 1040 at (0, 0), a 300 by 200 pane at (2000, 100) lands at (0, 100), while one at
    // (1800, -500) lands at (1620, 0).
    if (rect.left() < home.left() || rect.left() > home.right())
        left = home.left();
    if (rect.top() < home.top() || rect.top() > home.bottom())
        top = home.top();
    return {left, top, width, height};
}

QRect MaximisedRect(const QRect& rect, const QVector<QRect>& availableAreas)
{
    QRect best;
    // Starting at -1 lets the first area win with no overlap at all. On equal overlap the earlier
    // area stays.
    int bestArea = -1;
    for (const QRect& area : availableAreas) {
        const QRect common = area.intersected(rect);
        const int size = common.isEmpty() ? 0 : common.width() * common.height();
        if (size > bestArea) {
            best = area;
            bestArea = size;
        }
    }
    // Without areas the rectangle is returned unchanged.
    return best.isNull() ? rect : best;
}

CaptionDoubleClick DecideCaptionDoubleClick(bool floating, const DockingSwitches& switches)
{
    // Both switches are needed; a docked pane always toggles floating. The button below depends on
    // maximizeUndocked alone, so it can show while a double-click still docks the pane.
    if (floating && switches.maximizeUndocked && switches.doubleClickMaximizes)
        return CaptionDoubleClick::ToggleMaximised;
    return CaptionDoubleClick::ToggleFloating;
}

bool ShowsMaximiseButton(bool floating, const DockingSwitches& switches)
{
    return floating && switches.maximizeUndocked;
}

}  // namespace VRK::UI
