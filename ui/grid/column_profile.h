#pragma once
// Column profiles of a grid: the per-column layout kept in the grid's own profile store
// and in one XML settings file per named profile, the default-profile file, the hosted
// grid's remembered choice, and the grid-kind names. The rules act on the grid's columns
// through IGridColumns, so they run without a window.

#include <map>
#include <optional>
#include <set>
#include <string>

#include "ui/xml/xml_settings.h"

namespace VRK::UI {

// The column operations a profile reads and changes. Display positions count the visible
// columns from 0. Implemented by the grid control; tests use a plain fake.
// Thread: the UI thread.
class IGridColumns {
public:
    virtual ~IGridColumns() = default;
    virtual int GetColumnCount() const = 0;
    virtual void InsertColumn(int index, const std::u16string& title, int width, int image) = 0;
    virtual std::u16string GetColumnName(int column) const = 0;
    virtual bool IsColumnVisible(int column) const = 0;
    virtual void SetColumnVisible(int column, bool visible) = 0;
    virtual int GetColumnWidth(int column) const = 0;
    virtual void SetColumnWidth(int column, int width) = 0;
    virtual int GetColumnAlign(int column) const = 0;
    virtual void SetColumnAlign(int column, int align) = 0;
    // 1 ascending, -1 descending, 0 none.
    virtual int GetColumnState(int column) const = 0;
    virtual void SetSortColumn(int column, bool ascending, bool add) = 0;
    virtual void RemoveSortColumn(int column) = 0;
    virtual bool IsColumnLocked(int column) const = 0;
    virtual void SetColumnLocked(int column, bool locked) = 0;
    // Display position among the visible columns, -1 when hidden.
    virtual int GetColumnOrder(int column) const = 0;
    virtual void SetColumnDisplayPosition(int position, int column) = 0;
    virtual bool IsMultipleSort() const = 0;
    virtual void EnableMultipleSort(bool enable) = 0;
    // The control id of the docking bar, dialog or tool bar that holds the grid (the
    // grid's own when the host's is 0); none when the grid has no window or no host.
    virtual std::optional<int> GetHostControlId() const = 0;
    // Repositions the rows and lays the grid out again after columns moved.
    virtual void RepositionAndLayout() = 0;
};

// One inserted column as its grid gave it and as its profile left it.
struct ColumnDescriptor {
    int columnIndex = 0;
    std::string gridName;
    std::string columnKey;
    std::u16string header;
    int defaultWidth = 0;
    int alignment = 0;
    int visible = 1;
    int sort = 0;
    int locked = 0;
    int image = -1;
    int hide = 0;
};

// The nine values of one column in a profile.
struct ColumnProfileValues {
    std::u16string header;
    int width = 0;
    int visible = 1;
    int align = 0;
    int sort = 0;
    int locked = 0;
    int order = -1;
    int group = -1;
    int hide = 0;
};

inline constexpr const char* kColumnProfileRoot = "ColumnProfile";
inline constexpr const char16_t* kDefaultProfileName = u"ColumnProfile";
inline constexpr const char* kDefaultProfileFile = "DefaultProfile.txt";
inline constexpr int kMaxProfileColumnWidth = 2048;

// The field chooser's title name of a grid kind (0 to 49), else empty.
std::u16string GetGridProfileName(int gridKind);

// Thread: the UI thread that owns the grid; no lock.
class CColumnProfile {
public:
    // baseFolder: the folder "ColumnProfile" lies in (the application folder). A plug-in's
    // grid (owner Plugin) keeps its layouts in the plug-in's own files: its store is the
    // plug-in's and it never writes a profile file.
    CColumnProfile(IGridColumns& columns, std::string baseFolder, StoreOwner owner = StoreOwner::Program);

    void SetGridName(std::string gridName) { m_gridName = std::move(gridName); }
    const std::string& GetGridName() const { return m_gridName; }
    void SetProfileName(std::u16string name) { m_profileName = std::move(name); }
    const std::u16string& GetProfileName() const { return m_profileName; }
    const std::string& GetBaseFolder() const { return m_baseFolder; }
    CKORVPXMLSettings& Store() { return m_store; }
    bool IsHosted() const { return m_hosted; }

    void InsertProfileColumn(const std::string& columnKey, int columnIndex, const std::u16string& header, int width,
                             int alignment, int visible, int sort, int locked, int image, int hide);
    void ApplyColumnOrder();
    void LoadMultipleSort(int defaultValue);
    void SaveMultipleSort();
    void SaveColumnSettings(const std::string& columnKey, const int* columnIndex);
    void SaveColumnProfile();
    void LoadColumnProfile();
    void ApplyColumnProfile(const std::u16string& profileName);

    // The profile file's path (its folders made); empty when a name is not a plain name.
    std::string GetProfileFilePath(const std::u16string& profileName) const;
    bool ProfileFileExists(const std::u16string& profileName) const;
    void SaveDefaultProfileName(const std::u16string& profileName) const;
    std::u16string ReadDefaultProfileName() const;
    // The grid's profile folder (made), or empty for a refused grid name.
    std::string GetProfileFolder() const;
    // Removes a named profile's file; only a file that lies in the grid's profile folder.
    bool DeleteProfileFile(const std::u16string& profileName) const;

    const std::map<int, ColumnDescriptor>& GetDescriptors() const { return m_descriptors; }
    const std::set<std::u16string>& GetHiddenNames() const { return m_hiddenNames; }
    const std::map<int, int>& GetOrderMap() const { return m_orderMap; }

private:
    std::string ColumnKeyPath(const std::string& columnKey) const;
    void ReadValues(const std::string& columnKey, ColumnProfileValues& values);
    // Sort, lock, order and group of a column after its other values are set.
    void ApplySortLockOrder(int column, const ColumnProfileValues& values);

    IGridColumns& m_columns;
    CKORVPXMLSettings m_store;
    std::map<int, int> m_orderMap;
    std::map<int, int> m_groupMap;
    std::string m_baseFolder;
    std::string m_gridName;
    int m_descriptorCounter = 0;
    std::map<int, ColumnDescriptor> m_descriptors;
    std::set<std::u16string> m_hiddenNames;
    std::u16string m_profileName;
    bool m_hosted = false;
    int m_hostControlId = 0;
};

}  // namespace VRK::UI
