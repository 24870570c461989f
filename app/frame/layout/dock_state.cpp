#include "app/frame/layout/dock_state.h"

#include <QColor>
#include <QTabWidget>

#include "app/frame/layout/tab_group_area.h"
#include "base/log/vrk_log.h"
#include "ui/docking/dock_manager_xml.h"
#include "ui/docking/tab_wnd.h"
#include "ui/docking_control_bar.h"

namespace VRK::KORV {

using VRK::UI::CVRKPRegistry;
using VRK::UI::CVRKPTabWndXML;

namespace {

constexpr std::uint32_t kAutoColour = 0xFFFFFFFF;

template <typename T>
void ReadOr(CVRKPRegistry& registry, const std::string& name, T& value)
{
    T read{};
    if (registry.Read(name, read))
        value = read;
}

std::string GroupKey(std::size_t k)
{
    return std::string(kMDIDockKey) + "\\GroupCount-" + std::to_string(k) + "\\TabGroup";
}

// Colours are kept as the workspace has always kept them: red in the low byte.
std::uint32_t ToColourRef(const QColor& colour)
{
    if (!colour.isValid())
        return kAutoColour;
    return static_cast<std::uint32_t>(colour.red()) | static_cast<std::uint32_t>(colour.green()) << 8 |
           static_cast<std::uint32_t>(colour.blue()) << 16;
}

QColor FromColourRef(std::uint32_t value)
{
    if (value == kAutoColour)
        return {};
    return QColor(static_cast<int>(value & 0xFF), static_cast<int>((value >> 8) & 0xFF),
                  static_cast<int>((value >> 16) & 0xFF));
}

void WriteGroup(CVRKPRegistry& registry, const std::string& key, const MDITabGroupRecord& group)
{
    if (!registry.CreateKey(key))
        return;
    registry.Write("TabsNum", static_cast<std::int32_t>(group.tabs.size()));
    registry.Write("ActiveTab", group.activeTab);
    registry.Write("IsActiveInMDITabGroup", group.activeInMDITabGroup);
    for (std::size_t i = 0; i < group.tabs.size(); ++i) {
        const MDITabRecord& tab = group.tabs[i];
        if (!registry.CreateKey(key + "\\Tabs-" + std::to_string(i)))
            continue;
        registry.Write("DocumentName", "");
        registry.Write("ObjectPresent", std::int32_t{0});
        registry.Write("Label", tab.label);
        registry.Write("ResizeMod", tab.resizeMod);
        registry.Write("clrTab", tab.clrTab);
        registry.Write("BarID", tab.barId);
    }
    if (!registry.CreateKey(key))
        return;
    registry.Write("IsAutoColor", group.isAutoColor);
    registry.Write("AutoColorSize", static_cast<std::int32_t>(group.autoColors.size()));
    for (std::size_t k = 0; k < group.autoColors.size(); ++k)
        registry.Write("AutoColorSizeCount-" + std::to_string(k), group.autoColors[k]);
    registry.Write("DocumentsMenu", group.documentsMenu);
    registry.Write("EnableTabSwap", group.enableTabSwap);
    registry.Write("TabBorderSize", group.tabBorderSize);
    registry.Write("rect", group.rect);
}

void ReadGroup(CVRKPRegistry& registry, const std::string& key, MDITabGroupRecord& group)
{
    std::int32_t tabs = 0;
    ReadOr(registry, "TabsNum", tabs);
    ReadOr(registry, "ActiveTab", group.activeTab);
    ReadOr(registry, "IsActiveInMDITabGroup", group.activeInMDITabGroup);
    ReadOr(registry, "IsAutoColor", group.isAutoColor);
    std::int32_t colours = 0;
    ReadOr(registry, "AutoColorSize", colours);
    for (std::int32_t k = 0; k < colours; ++k) {
        std::uint32_t colour = kAutoColour;
        ReadOr(registry, "AutoColorSizeCount-" + std::to_string(k), colour);
        group.autoColors.push_back(colour);
    }
    ReadOr(registry, "DocumentsMenu", group.documentsMenu);
    group.enableTabSwap = group.documentsMenu;
    ReadOr(registry, "EnableTabSwap", group.enableTabSwap);
    ReadOr(registry, "TabBorderSize", group.tabBorderSize);
    ReadOr(registry, "rect", group.rect);
    for (std::int32_t i = 0; i < tabs; ++i) {
        if (!registry.Open(key + "\\Tabs-" + std::to_string(i)))
            continue;
        MDITabRecord tab;
        ReadOr(registry, "Label", tab.label);
        ReadOr(registry, "ResizeMod", tab.resizeMod);
        ReadOr(registry, "clrTab", tab.clrTab);
        ReadOr(registry, "BarID", tab.barId);
        group.tabs.push_back(tab);
    }
}

}  // namespace

bool WriteMDIStateRecord(CVRKPRegistry& registry, const MDIStateRecord& record)
{
    registry.DeleteKey(kMDIDockKey);
    const std::string params = std::string(kMDIDockKey) + "\\TabParams";
    if (!registry.CreateKey(params))
        return false;
    registry.Write("Location", record.params.location);
    registry.Write("Style", record.params.style);
    registry.Write("TabCloseButton", record.params.tabCloseButton);
    registry.Write("TabIcons", record.params.tabIcons);
    registry.Write("AutoColor", record.params.autoColor);
    registry.Write("DocumentMenu", record.params.documentMenu);
    registry.Write("EnableTabSwap", record.params.enableTabSwap);
    registry.Write("TabBorderSize", record.params.tabBorderSize);
    if (!registry.CreateKey(kMDIDockKey))
        return false;
    registry.Write("FormatVersion", record.formatVersion);
    registry.Write("TabIsEnabled", record.tabIsEnabled);
    registry.Write("MDITabbedGroup", record.mdiTabbedGroup);
    registry.Write("TabIsVisible", record.tabIsVisible);
    registry.Write("Alignment", record.alignment);
    registry.Write("ResizeMargin", record.resizeMargin);
    registry.Write("NewGroupMargin", record.newGroupMargin);
    registry.Write("CountTabbedGroups", static_cast<std::int32_t>(record.groups.size()));
    registry.Write("SplitterOrientation", record.orientation);
    registry.Write("SplitterCount", static_cast<std::int32_t>(record.splitterSizes.size()));
    for (std::size_t k = 0; k < record.splitterSizes.size(); ++k)
        registry.Write("SplitterSize-" + std::to_string(k), record.splitterSizes[k]);
    for (std::size_t k = 0; k < record.groups.size(); ++k)
        WriteGroup(registry, GroupKey(k), record.groups[k]);
    return true;
}

bool ReadMDIStateRecord(CVRKPRegistry& registry, MDIStateRecord& record)
{
    record = MDIStateRecord{};
    const std::string params = std::string(kMDIDockKey) + "\\TabParams";
    if (registry.Open(params)) {
        record.params.location = 0;
        record.params.style = 0;
        ReadOr(registry, "Location", record.params.location);
        ReadOr(registry, "Style", record.params.style);
        ReadOr(registry, "TabCloseButton", record.params.tabCloseButton);
        ReadOr(registry, "TabIcons", record.params.tabIcons);
        ReadOr(registry, "AutoColor", record.params.autoColor);
        ReadOr(registry, "DocumentMenu", record.params.documentMenu);
        ReadOr(registry, "EnableTabSwap", record.params.enableTabSwap);
        ReadOr(registry, "TabBorderSize", record.params.tabBorderSize);
    }
    if (!registry.Open(kMDIDockKey))
        return false;
    record.formatVersion = 0;
    ReadOr(registry, "FormatVersion", record.formatVersion);
    ReadOr(registry, "TabIsEnabled", record.tabIsEnabled);
    ReadOr(registry, "MDITabbedGroup", record.mdiTabbedGroup);
    ReadOr(registry, "TabIsVisible", record.tabIsVisible);
    record.alignment = 0;
    ReadOr(registry, "Alignment", record.alignment);
    ReadOr(registry, "ResizeMargin", record.resizeMargin);
    ReadOr(registry, "NewGroupMargin", record.newGroupMargin);
    std::int32_t groups = 0, sizes = 0;
    ReadOr(registry, "CountTabbedGroups", groups);
    ReadOr(registry, "SplitterOrientation", record.orientation);
    ReadOr(registry, "SplitterCount", sizes);
    for (std::int32_t k = 0; k < sizes; ++k) {
        std::int32_t size = 0;
        ReadOr(registry, "SplitterSize-" + std::to_string(k), size);
        record.splitterSizes.push_back(size);
    }
    for (std::int32_t k = 0; k < groups; ++k) {
        MDITabGroupRecord group;
        if (registry.Open(GroupKey(static_cast<std::size_t>(k))))
            ReadGroup(registry, GroupKey(static_cast<std::size_t>(k)), group);
        record.groups.push_back(std::move(group));
    }
    return true;
}

// ---- the area ------------------------------------------------------------------------------

MDIStateRecord CVRKPMainClientAreaWndXML::Capture(const CTabGroupArea& area, const PaneLookup&)
{
    MDIStateRecord record;
    record.orientation = area.VerticalGroups() ? 1 : 2;
    // The groups are kept whether their pages show as tabs or as sub-windows.
    record.mdiTabbedGroup = area.TabbedDocuments() ? 1 : 0;
    const QList<int> sizes = area.GroupSizes();
    for (int g = 0; g < area.GroupCount(); ++g) {
        CVRKPTabWndXML* group = area.TabWnd(g);
        if (group == nullptr)
            continue;
        MDITabGroupRecord saved;
        saved.activeInMDITabGroup = area.ActiveGroup() == group ? 1 : 0;
        int active = -1;
        const std::vector<CTabGroupArea::TabEntry> tabs = area.Tabs(g);
        const int current = area.CurrentTab(g);
        for (int i = 0; i < static_cast<int>(tabs.size()); ++i) {
            QDockWidget* pane = CTabGroupArea::PaneOf(tabs[i].page);
            if (pane == nullptr)
                continue;  // documents carry nothing
            MDITabRecord tab;
            tab.label = tabs[i].title.toStdString();
            tab.resizeMod = group->ResizeMode();
            tab.clrTab = ToColourRef(tabs[i].colour);
            tab.barId = VRK::UI::PaneControlId(pane);
            if (i == current)
                active = static_cast<int>(saved.tabs.size());
            saved.tabs.push_back(tab);
        }
        saved.activeTab = active;
        saved.isAutoColor = group->ColourBar()->IsAutoColor() ? 1 : 0;
        for (QRgb colour : group->ColourBar()->AutoColors())
            saved.autoColors.push_back(ToColourRef(QColor::fromRgb(colour)));
        saved.documentsMenu = group->DocumentsMenu() ? 1 : 0;
        saved.enableTabSwap = group->TabSwap() ? 1 : 0;
        saved.tabBorderSize = group->TabBorderSize();
        saved.rect = VRK::UI::ToSettingsRect(group->geometry());
        record.splitterSizes.push_back(sizes.value(g));
        record.groups.push_back(std::move(saved));
    }
    if (!record.groups.empty()) {
        record.params.autoColor = record.groups.front().isAutoColor;
        record.params.enableTabSwap = record.groups.front().enableTabSwap;
        record.params.documentMenu = record.groups.front().documentsMenu;
    }
    return record;
}

bool CVRKPMainClientAreaWndXML::SaveMDIState(const CTabGroupArea& area)
{
    VRK::UI::CVRKPRegistrySP holder;
    CVRKPRegistry& registry = holder.Create(false, false);
    const MDIStateRecord record = Capture(area);
    if (!WriteMDIStateRecord(registry, record)) {
        VRK::Util::CVRKLog::Log("the documents' tab groups could not be written", 0,
                                "VRK::KORV::CVRKPMainClientAreaWndXML::SaveMDIState", __LINE__);
        return false;
    }
    return true;
}

void CVRKPMainClientAreaWndXML::Apply(CTabGroupArea& area, const MDIStateRecord& record, const PaneLookup& findPane)
{
    // The groups are built as tabs; the record's "Tabbed Document" switch comes last.
    area.SetTabbedDocuments(true);
    const int groupsBefore = area.GroupCount();
    area.setOrientation(record.orientation == 2 ? Qt::Vertical : Qt::Horizontal);
    std::vector<int> sizes;
    CVRKPTabWndXML* active = nullptr;
    for (std::size_t k = 0; k < record.groups.size(); ++k) {
        const MDITabGroupRecord& saved = record.groups[k];
        CVRKPTabWndXML* group = area.CreateTabGroup();
        for (const MDITabRecord& tab : saved.tabs) {
            QDockWidget* pane = tab.barId != -1 && findPane ? findPane(tab.barId) : nullptr;
            if (pane == nullptr)
                continue;  // a pane that is not there: the tab is skipped
            if (QWidget* existing = area.PageOfPane(pane))
                area.TabbedDocumentToControlBar(existing, false);
            QWidget* page = area.ControlBarToTabbedDocument(pane, group);
            if (page == nullptr)
                continue;
            const int index = group->indexOf(page);
            group->setTabText(index, QString::fromStdString(tab.label));
            group->SetTabColour(index, FromColourRef(tab.clrTab));
            group->SetResizeMode(tab.resizeMod);
        }
        if (group->count() == 0) {
            area.DestroyTabGroup(group);
            continue;
        }
        std::vector<QRgb> colours;
        for (std::uint32_t colour : saved.autoColors) {
            if (colour != kAutoColour)
                colours.push_back(FromColourRef(colour).rgb());
        }
        group->ColourBar()->SetAutoColors(std::move(colours));
        group->ColourBar()->EnableAutoColor(saved.isAutoColor != 0);
        group->EnableTabDocumentsMenu(saved.documentsMenu != 0);
        group->EnableTabSwap(saved.enableTabSwap != 0);
        group->SetTabBorderSize(saved.tabBorderSize);
        if (saved.activeTab >= 0)
            group->setCurrentIndex(qMin(saved.activeTab, group->count() - 1));
        if (saved.activeInMDITabGroup != 0)
            active = group;
        sizes.push_back(k < record.splitterSizes.size() ? record.splitterSizes[k] : 0);
    }
    // The groups that were there before, now empty, give way to the loaded ones.
    if (area.GroupCount() > groupsBefore) {
        for (int g = groupsBefore - 1; g >= 0; --g) {
            CVRKPTabWndXML* group = area.TabWnd(g);
            if (group != nullptr && group->count() == 0)
                area.DestroyTabGroup(group);
        }
    }
    if (active != nullptr)
        area.SetActiveGroup(active);
    QList<int> splitter;
    for (int size : sizes)
        splitter.append(size);
    QList<int> all = splitter;
    while (all.size() < area.count())
        all.append(0);  // the sub-windows' area, hidden while the groups show
    if (splitter.size() == area.GroupCount() && std::any_of(sizes.begin(), sizes.end(), [](int s) { return s > 0; }))
        area.setSizes(all);
    if (record.mdiTabbedGroup == 0)
        area.SetTabbedDocuments(false);
}

bool CVRKPMainClientAreaWndXML::LoadMDIState(CTabGroupArea& area, const PaneLookup& findPane)
{
    VRK::UI::CVRKPRegistrySP holder;
    MDIStateRecord record;
    if (!ReadMDIStateRecord(holder.Create(false, true), record))
        return false;
    if (record.formatVersion != kMDILayoutFormat) {
        VRK::Util::CVRKLog::Log(("the workspace's tab groups are of format " + std::to_string(record.formatVersion) +
                                 ", not " + std::to_string(kMDILayoutFormat) + ": the tab groups stay as built")
                                    .c_str(),
                                0, "VRK::KORV::CVRKPMainClientAreaWndXML::LoadMDIState", __LINE__);
        return false;
    }
    Apply(area, record, findPane);
    return true;
}

bool CVRKPMainClientAreaWndXML::FocusFirstMDIChildContent(CTabGroupArea& area)
{
    CVRKPTabWndXML* group = area.ActiveGroup();
    if (group == nullptr || group->currentWidget() == nullptr)
        return false;
    QDockWidget* pane = CTabGroupArea::PaneOf(group->currentWidget());
    if (pane == nullptr)
        return false;
    group->currentWidget()->setFocus();
    return true;
}

}  // namespace VRK::KORV
