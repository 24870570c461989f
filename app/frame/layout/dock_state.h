#pragma once
// The documents' area kept in the workspace under "MDIDock": the tab parameters, the area's
// six values, each tab group with its tabs (a tab is a pane shown as a tabbed document,
// known by its BarID; documents carry nothing), the groups' colours and switches, and the
// splitter's direction and sizes. Loading builds the groups again; a group none of whose
// panes is there is dropped.

#include <QDockWidget>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ui/xml/xml_settings.h"

namespace VRK::KORV {

class CTabGroupArea;

inline constexpr const char* kMDIDockKey = "MDIDock";
inline constexpr std::int32_t kMDILayoutFormat = 1;

struct MDITabParams {
    std::int32_t location = 0;
    std::int32_t style = 0;
    std::int32_t tabCloseButton = 1;
    std::int32_t tabIcons = 0;
    std::int32_t autoColor = 0;
    std::int32_t documentMenu = 0;
    std::int32_t enableTabSwap = 1;
    std::int32_t tabBorderSize = 1;
    bool operator==(const MDITabParams&) const = default;
};

struct MDITabRecord {
    std::string label;
    std::int32_t resizeMod = 1;
    std::uint32_t clrTab = 0xFFFFFFFF;  // all bits: the automatic colour
    std::int32_t barId = -1;
    bool operator==(const MDITabRecord&) const = default;
};

struct MDITabGroupRecord {
    std::int32_t activeTab = -1;
    std::int32_t activeInMDITabGroup = 0;
    std::vector<MDITabRecord> tabs;
    std::int32_t isAutoColor = 0;
    std::vector<std::uint32_t> autoColors;
    std::int32_t documentsMenu = 0;
    std::int32_t enableTabSwap = 0;
    std::int32_t tabBorderSize = 1;
    VRK::UI::SettingsRect rect;
    bool operator==(const MDITabGroupRecord&) const = default;
};

struct MDIStateRecord {
    std::int32_t formatVersion = kMDILayoutFormat;
    MDITabParams params;
    std::int32_t tabIsEnabled = 0;
    std::int32_t mdiTabbedGroup = 1;
    std::int32_t tabIsVisible = 1;
    std::int32_t alignment = 0;
    std::int32_t resizeMargin = 0;
    std::int32_t newGroupMargin = 0;
    std::vector<MDITabGroupRecord> groups;
    std::int32_t orientation = 1;  // 1: groups side by side, 2: one above the other
    std::vector<std::int32_t> splitterSizes;
    bool operator==(const MDIStateRecord&) const = default;
};

// "MDIDock" deleted and written afresh; false when it cannot be made.
bool WriteMDIStateRecord(VRK::UI::CVRKPRegistry& registry, const MDIStateRecord& record);
// False when "MDIDock" is missing. Missing values take the defaults: "Location" and
// "Style" 0, "ActiveTab" -1, "clrTab" and the automatic colours all bits, "BarID" -1,
// "TabBorderSize" 1, "EnableTabSwap" the group's "DocumentsMenu".
bool ReadMDIStateRecord(VRK::UI::CVRKPRegistry& registry, MDIStateRecord& record);

// Thread: UI. Works on the frame's area; makes no objects of its own.
class CVRKPMainClientAreaWndXML {
public:
    using PaneLookup = std::function<QDockWidget*(int id)>;
    // The area as it stands (only panes' tabs; documents carry nothing).
    static MDIStateRecord Capture(const CTabGroupArea& area, const PaneLookup& idOf = {});
    static bool SaveMDIState(const CTabGroupArea& area);
    // Rebuilds the groups from "MDIDock"; false (the area as built) when it is missing or of
    // another format.
    static bool LoadMDIState(CTabGroupArea& area, const PaneLookup& findPane);
    static void Apply(CTabGroupArea& area, const MDIStateRecord& record, const PaneLookup& findPane);
    // The active group's active tab, when it shows a pane: that pane's content gets the focus.
    static bool FocusFirstMDIChildContent(CTabGroupArea& area);
};

}  // namespace VRK::KORV
