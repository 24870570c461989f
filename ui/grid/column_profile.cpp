/*
 * Saves and restores how a grid's columns look by moving values between the live columns, an
 * in-memory settings store and one XML file per named profile. At start, LoadColumnProfile fills
 * the store, LoadMultipleSort and InsertProfileColumn overlay its values on the grid's defaults,
 * and ApplyColumnOrder then places the visible columns. To save, SaveColumnSettings and
 * SaveMultipleSort put the live state into the store before SaveColumnProfile writes it out.
 * ApplyColumnProfile switches a filled grid to another profile, using the descriptors recorded at
 * insertion. The grid name is part of the key and file paths, so it must be set before any of
 * these.
 */
#include "ui/grid/column_profile.h"

#include <filesystem>
#include <fstream>
#include <system_error>

#include "base/log/vrk_log.h"
#include "base/text_util.h"
#include "platform/file_util.h"
#include "ui/ui_conversions.h"

namespace VRK::UI {

namespace {

// The position in the table is the grid kind: 0 gives Alert, 49 gives NetPosExpiry. Inserting or
// reordering a name shifts the kinds after it.
const char16_t* const kGridKindNames[] = {
    u"Alert",
    u"AlgoRuleGrid",
    u"AllIndices",
    u"ArrangeSpin",
    u"AskPriceGrid",
    u"BidPriceGrid",
    u"BroadcastRulegrid",
    u"BroadcastFiltergrid",
    u"BroadcastAllRulegrid",
    u"Brokerage",
    u"C2C",
    u"Depth",
    u"Dynamic",
    u"ExchangeStopTime",
    u"Index",
    u"InsertRule",
    u"LegSpin",
    u"MultiLegGrid",
    u"ManualOrder",
    u"ManualTrade",
    u"AlgoNetPosition",
    u"NetPosition",
    u"NetPostionHistory",
    u"OptionCalculatorgrid",
    u"OrderCount",
    u"OrderMultiLegGrid",
    u"Order",
    u"OrderHistory",
    u"PendingOrder",
    u"SecurityInformation",
    u"Spread",
    u"Scale",
    u"SpinDepth",
    u"Scalebook",
    u"SpinDepthPendingOrder",
    u"SpinnerGrid",
    u"SpinnerLegDetailGrid",
    u"SpinnerOrderBook",
    u"SpinnerPendingOrder",
    u"SpinPropertyGrid",
    u"SpinnerSpreadBookGrid",
    u"Trade",
    u"TradeHistory",
    u"TOD",
    u"Watch",
    u"VolHedge",
    u"VolHedgeSum",
    u"AutoDelta",
    u"AuctionWatch",
    u"NetPosExpiry",
};
// Ties the table's length to the bound of 50 in GetGridProfileName, so that an accepted kind
// cannot index past the end.
static_assert(sizeof(kGridKindNames) / sizeof(kGridKindNames[0]) == 50);

// Accepts 1 to 2048. A stored 0, -5 or 2049 fails, and the callers then use the width the grid
// itself gave.
bool WidthInRange(int width) { return width >= 1 && width <= kMaxProfileColumnWidth; }

// The registry key under which a hosted grid remembers its host's profile.
std::string HostChoiceKey(const std::string& gridName)
{
    return std::string(kColumnProfileRoot) + "\\" + gridName + "\\";
}

}  // namespace

std::u16string GetGridProfileName(int gridKind)
{
    if (gridKind < 0 || gridKind >= 50)
        return {};
    return kGridKindNames[gridKind];
}

// Only a reference to columns is kept, so the grid's columns must outlive this object.
CColumnProfile::CColumnProfile(IGridColumns& columns, std::string baseFolder, StoreOwner owner)
    : m_columns(columns), m_store(owner), m_baseFolder(std::move(baseFolder))
{
    m_store.SetRootName(kColumnProfileRoot);
}

std::string CColumnProfile::ColumnKeyPath(const std::string& columnKey) const { return m_gridName + "\\" + columnKey; }

// The caller fills values with defaults first, and only what the store holds replaces them. A
// missing key or value leaves the default, which for order and group is -1, meaning no saved
// place.
void CColumnProfile::ReadValues(const std::string& columnKey, ColumnProfileValues& values)
{
    if (!m_store.Open(ColumnKeyPath(columnKey)))
        return;
    std::string header;
    if (m_store.Read("Header", header))
        values.header = Util::Utf8ToUtf16(header);
    std::int32_t value = 0;
    const auto readInt = [&](const char* name, int& out) {
        if (m_store.Read(name, value))
            out = value;
    };
    readInt("Width", values.width);
    readInt("Visible", values.visible);
    readInt("Align", values.align);
    readInt("Sort", values.sort);
    readInt("Locked", values.locked);
    readInt("Order", values.order);
    readInt("Group", values.group);
    readInt("Hide", values.hide);
}

// Needs the column to exist and the multiple-sort flag to be loaded already, since that flag
// decides whether a sort is added to the earlier ones.
void CColumnProfile::ApplySortLockOrder(int column, const ColumnProfileValues& values)
{
    // Values other than 1 and -1 set no sort, and a 0 does not clear one; ApplyColumnProfile
    // removes old sorts beforehand.
    if (values.sort == 1 || values.sort == -1)
        m_columns.SetSortColumn(column, values.sort == 1, m_columns.IsMultipleSort());
    // A profile locks; it never unlocks a column another profile locked.
    if (values.locked != 0)
        m_columns.SetColumnLocked(column, true);
    // Only collects the place; ApplyColumnOrder moves the columns once all are known. If two
    // columns carry the same order, the later one replaces the earlier in the map.
    if (values.visible != 0 && values.order >= 0)
        m_orderMap[values.order] = column;
    if (values.group >= 0)
        m_groupMap[values.group] = column;
}

// The arguments are the grid's defaults, and the store may override all of them except the index
// and the image. Call ApplyColumnOrder after the last insertion.
void CColumnProfile::InsertProfileColumn(const std::string& columnKey, int columnIndex, const std::u16string& header,
                                         int width, int alignment, int visible, int sort, int locked, int image,
                                         int hide)
{
    ColumnProfileValues values;
    values.header = header;
    values.width = width;
    values.visible = visible;
    values.align = alignment;
    values.sort = sort;
    values.locked = locked;
    values.hide = hide;
    ReadValues(columnKey, values);
    // Hide wins over Visible. The name is remembered so that SaveColumnSettings can write Hide as
    // 1 again, which keeps such a column apart from one that is merely not visible.
    if (values.hide == 1) {
        m_hiddenNames.insert(values.header);
        values.visible = 0;
    }
    if (!WidthInRange(values.width))
        values.width = width;
    m_columns.InsertColumn(columnIndex, values.header.empty() ? header : values.header, values.width, image);
    m_columns.SetColumnVisible(columnIndex, values.visible != 0);
    m_columns.SetColumnAlign(columnIndex, values.align);
    ApplySortLockOrder(columnIndex, values);

    // Mixes two sources on purpose of later use: width, visible and sort stay as the grid gave
    // them, while header, alignment, locked and hide carry the profile's result.
    // ApplyColumnProfile starts from these values when it switches profiles.
    ColumnDescriptor descriptor;
    descriptor.columnIndex = columnIndex;
    descriptor.gridName = m_gridName;
    descriptor.columnKey = columnKey;
    descriptor.header = values.header;
    descriptor.defaultWidth = width;
    descriptor.alignment = values.align;
    descriptor.visible = visible;
    descriptor.sort = sort;
    descriptor.locked = values.locked;
    descriptor.image = image;
    descriptor.hide = values.hide;
    // The key is a running counter, not columnIndex. ApplyColumnProfile takes it as the column
    // number, so columns must be inserted in the order 0, 1, 2 and so on.
    m_descriptors[m_descriptorCounter++] = std::move(descriptor);
}

void CColumnProfile::ApplyColumnOrder()
{
    const int count = m_columns.GetColumnCount();
    int position = 0;
    // The map runs in rising order and gaps close up: with six columns, orders 0, 2 and 5 become
    // positions 0, 1 and 2. A skipped entry uses up no position.
    for (const auto& [order, column] : m_orderMap) {
        if (order < count && column < count)
            m_columns.SetColumnDisplayPosition(position++, column);
    }
    m_columns.RepositionAndLayout();
}

void CColumnProfile::LoadMultipleSort(int defaultValue)
{
    // The default stands when the store has no key for this grid.
    std::int32_t value = defaultValue;
    if (m_store.Open(m_gridName))
        m_store.Read("IsMultipleSort", value);
    m_columns.EnableMultipleSort(value != 0);
}

void CColumnProfile::SaveMultipleSort()
{
    if (m_store.CreateKey(m_gridName))
        m_store.Write("IsMultipleSort", static_cast<std::int32_t>(m_columns.IsMultipleSort() ? 1 : 0));
}

void CColumnProfile::SaveColumnSettings(const std::string& columnKey, const int* columnIndex)
{
    // A null index means there is no column to save. The range check also covers an index that no
    // longer fits the grid.
    if (columnIndex == nullptr || *columnIndex < 0 || *columnIndex >= m_columns.GetColumnCount())
        return;
    if (!m_store.CreateKey(ColumnKeyPath(columnKey)))
        return;
    const int column = *columnIndex;
    const std::u16string name = m_columns.GetColumnName(column);
    m_store.Write("Header", Util::Utf16ToUtf8(name));
    if (m_columns.IsColumnVisible(column)) {
        m_store.Write("Width", static_cast<std::int32_t>(m_columns.GetColumnWidth(column)));
        m_store.Write("Visible", static_cast<std::int32_t>(1));
    } else {
        // A hidden column's real width shows only while it is visible.
        m_columns.SetColumnVisible(column, true);
        m_store.Write("Width", static_cast<std::int32_t>(m_columns.GetColumnWidth(column)));
        m_store.Write("Visible", static_cast<std::int32_t>(0));
        m_columns.SetColumnVisible(column, false);
    }
    m_store.Write("Align", static_cast<std::int32_t>(m_columns.GetColumnAlign(column)));
    m_store.Write("Sort", static_cast<std::int32_t>(m_columns.GetColumnState(column)));
    m_store.Write("Locked", static_cast<std::int32_t>(m_columns.IsColumnLocked(column) ? 1 : 0));
    // Read after a hidden column has been hidden again, so it yields -1, which ApplySortLockOrder
    // ignores on loading.
    m_store.Write("Order", static_cast<std::int32_t>(m_columns.GetColumnOrder(column)));
    m_store.Write("Group", static_cast<std::int32_t>(-1));  // nothing groups
    // Hidden columns are looked up by title, so columns with the same title share the mark.
    m_store.Write("Hide", static_cast<std::int32_t>(m_hiddenNames.count(name) != 0 ? 1 : 0));
}

void CColumnProfile::SaveColumnProfile()
{
    if (m_profileName.empty())
        m_profileName = kDefaultProfileName;
    // m_hosted is set by LoadColumnProfile, so that must have run for the choice to be remembered.
    // This comes before the owner check, so a plug-in's hosted grid remembers its choice too.
    if (m_hosted) {
        CVRKPRegistrySP registry;
        CVRKPRegistry& store = registry.Create(false, false);
        if (store.CreateKey(HostChoiceKey(m_gridName)))
            store.Write(std::to_string(m_hostControlId), Util::Utf16ToUtf8(m_profileName));
    }
    // The plug-in's grids keep their layouts in their own files.
    if (m_store.GetOwner() == StoreOwner::Plugin)
        return;
    // An empty path means the profile name was refused, and then no file is written.
    const std::string path = GetProfileFilePath(m_profileName);
    if (!path.empty())
        m_store.SaveToFile(path);
}

void CColumnProfile::LoadColumnProfile()
{
    // The host is asked for here, so the grid must already sit in its bar or dialog. Without a
    // host only the default profile is tried, and m_profileName stays as it was.
    if (const std::optional<int> host = m_columns.GetHostControlId()) {
        m_hosted = true;
        m_hostControlId = *host;
    }
    if (!m_hosted) {
        const std::string path = GetProfileFilePath(kDefaultProfileName);
        if (!path.empty() && Platform::FileExists(path))
            m_store.LoadFromFile(path);
        return;
    }
    CVRKPRegistrySP registry;
    CVRKPRegistry& store = registry.Create(false, true);
    std::string chosen;
    if (store.Open(HostChoiceKey(m_gridName)) && store.Read(std::to_string(m_hostControlId), chosen)) {
        m_profileName = Util::Utf8ToUtf16(chosen);
        // If the remembered profile is Day and its file is gone, the name becomes ColumnProfile,
        // and that profile's file is tried below.
        if (!ProfileFileExists(m_profileName))
            m_profileName = kDefaultProfileName;
    } else {
        m_profileName = ReadDefaultProfileName();
    }
    if (m_profileName.empty())
        m_profileName = kDefaultProfileName;
    if (ProfileFileExists(m_profileName))
        m_store.LoadFromFile(GetProfileFilePath(m_profileName));
    else
        m_profileName = kDefaultProfileName;
}

// Leaves m_profileName alone: without SetProfileName, a later SaveColumnProfile still writes to
// the earlier name.
void CColumnProfile::ApplyColumnProfile(const std::u16string& profileName)
{
    const std::string path = GetProfileFilePath(profileName);
    // Clears the previous profile's column values first. If the new file is missing, ReadValues
    // then finds nothing and the columns return to their descriptors' values.
    for (const auto& [number, descriptor] : m_descriptors)
        m_store.DeleteKey(ColumnKeyPath(descriptor.columnKey), true);
    if (!path.empty() && Platform::FileExists(path))
        m_store.LoadFromFile(path);

    // Hiding all columns and removing their sorts gives the new profile a blank start; otherwise
    // old sorts would mix with the new ones. Locks are kept.
    const int count = m_columns.GetColumnCount();
    for (int column = 0; column < count; ++column) {
        if (m_columns.IsColumnVisible(column))
            m_columns.SetColumnVisible(column, false);
        if (m_columns.GetColumnState(column) != 0)
            m_columns.RemoveSortColumn(column);
    }
    m_hiddenNames.clear();
    m_orderMap.clear();
    m_groupMap.clear();
    // Must come before the loop, because ApplySortLockOrder asks the grid whether to add each sort
    // or replace the last.
    LoadMultipleSort(0);

    for (const auto& [number, descriptor] : m_descriptors) {
        const int column = number;  // every grid inserts its columns 0, 1, 2, ... in order
        if (column >= count)
            continue;
        ColumnProfileValues values;
        values.header = descriptor.header;
        values.width = descriptor.defaultWidth;
        values.visible = descriptor.visible;
        values.align = descriptor.alignment;
        values.sort = descriptor.sort;
        values.locked = descriptor.locked;
        values.hide = descriptor.hide;
        ReadValues(descriptor.columnKey, values);
        if (values.hide == 1) {
            m_hiddenNames.insert(values.header);
            values.visible = 0;
        }
        if (!WidthInRange(values.width))
            values.width = descriptor.defaultWidth;
        m_columns.SetColumnWidth(column, values.width);
        m_columns.SetColumnVisible(column, values.visible != 0);
        m_columns.SetColumnAlign(column, values.align);
        ApplySortLockOrder(column, values);
    }
    // Runs after the loop because positions can be assigned only when the order map is complete.
    ApplyColumnOrder();
}

std::string CColumnProfile::GetProfileFolder() const
{
    return BuildFolderPath(std::string(kColumnProfileRoot) + "\\" + m_gridName, {}, m_baseFolder);
}

std::string CColumnProfile::GetProfileFilePath(const std::u16string& profileName) const
{
    // The name is checked before it becomes part of a path. Profile Day of grid Watch leads to
    // Day.xml in that grid's folder; a refused name gives an empty path, which callers treat as no
    // file.
    const std::string name = Util::CStringToStdString(profileName);
    if (!Platform::IsPlainFileName(name))
        return {};
    return BuildFolderPath(std::string(kColumnProfileRoot) + "\\" + m_gridName, name + ".xml", m_baseFolder);
}

bool CColumnProfile::ProfileFileExists(const std::u16string& profileName) const
{
    const std::string path = GetProfileFilePath(profileName);
    if (path.empty())
        return false;
    // Tests by opening, so a file that exists but cannot be read counts as missing.
    std::ifstream file(path);
    return file.is_open();
}

void CColumnProfile::SaveDefaultProfileName(const std::u16string& profileName) const
{
    const std::string name = Util::CStringToStdString(profileName);
    if (!Platform::IsPlainFileName(name)) {
        const std::string line = "profile name is not a plain name: " + name;
        Util::CVRKLog::Log(line.c_str(), 0, "VRK::UI::CColumnProfile::SaveDefaultProfileName", __LINE__);
        return;
    }
    const std::string path =
        BuildFolderPath(std::string(kColumnProfileRoot) + "\\" + m_gridName, kDefaultProfileFile, m_baseFolder);
    // A failed write is only logged; the caller is not told.
    if (path.empty() || !Platform::WriteSettingsFile(path, name + "\n"))
        Util::CVRKLog::Log("cannot write the default-profile file", errno,
                           "VRK::UI::CColumnProfile::SaveDefaultProfileName", __LINE__);
}

std::u16string CColumnProfile::ReadDefaultProfileName() const
{
    const std::string path =
        BuildFolderPath(std::string(kColumnProfileRoot) + "\\" + m_gridName, kDefaultProfileFile, m_baseFolder);
    if (path.empty())
        return {};
    std::ifstream file(path);
    std::string line;
    if (!file.is_open() || !std::getline(file, line))
        return {};
    // getline strips the line feed but not a carriage return, so a file with Windows line ends
    // would otherwise give "Day\r" for Day.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    // A name that could not reach the disk counts as no name.
    if (!Platform::IsPlainFileName(line))
        return {};
    return Util::Utf8ToUtf16(line);
}

bool CColumnProfile::DeleteProfileFile(const std::u16string& profileName) const
{
    const std::string folder = GetProfileFolder();
    const std::string path = GetProfileFilePath(profileName);
    if (folder.empty() || path.empty())
        return false;
    std::error_code error;
    // Both paths are resolved before they are compared, so links and ".." are followed to the real
    // location. The file's parent must be the profile folder itself; a file in a subfolder is
    // refused as well.
    const std::filesystem::path resolvedFolder = std::filesystem::weakly_canonical(folder, error);
    const std::filesystem::path resolvedFile = std::filesystem::weakly_canonical(path, error);
    if (error || resolvedFile.parent_path() != resolvedFolder) {
        Util::CVRKLog::Log("profile file lies outside the grid's profile folder, not deleted", 0,
                           "VRK::UI::CColumnProfile::DeleteProfileFile", __LINE__);
        return false;
    }
    // True only if a file was really removed; an absent file gives false. A remembered choice of
    // this profile stays, and LoadColumnProfile falls back when it finds the file gone.
    return std::filesystem::remove(resolvedFile, error);
}

}  // namespace VRK::UI
