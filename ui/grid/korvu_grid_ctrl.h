#pragma once
// The base of every grid of the program and of the quote-watch plug-in: column profiles,
// the column-header commands, the clipboard keys and the private clipboard format, focus
// reports to the host, sorting that keeps the current row, and the colour theme.

#include <QMimeData>

#include <functional>
#include <memory>
#include <string>

#include "ui/grid/column_profile.h"
#include "ui/grid/grid_colors.h"
#include "ui/grid/grid_ctrl.h"
#include "ui/grid/grid_rules.h"

class QMenu;
class QKeyEvent;

namespace VRK::Base {
class CTagValueReader;
}

namespace VRK::UI {

class CVRKPPropList;
class CVRKPProp;

// Column-header command ids.
enum GridCommand : int {
    ID_GRID_FIELD_CHOOSE = 27001,
    ID_GRID_SHOW_ALL = 27002,
    ID_GRID_REMOVE_ALL = 27003,
    ID_GRID_REMOVE_SORT = 27004,
    ID_GRID_SIZE_TO_FIT = 27005,
    ID_GRID_SAVE_COLUMN_PROFILE = 27006,
    ID_GRID_RESET = 27007,
    ID_GRID_RESET_FILTER = 27008,
    ID_GRID_SHOW_FILTER = 27009,
    ID_GRID_SIZE_TO_ALL = 27035,
    ID_GRID_SIZE_TO_HEADER = 27036,
};

// The caption a grid's context menu shows for a header command ("" for another id).
QString GetGridCommandCaption(int id);

// Thread: the UI thread that made it; no lock.
class CKORVUGridCtrl : public CVRKPGridCtrl {
    Q_OBJECT
public:
    // A plug-in's grid passes StoreOwner::Plugin: its column profile writes no file.
    explicit CKORVUGridCtrl(QWidget* parent = nullptr, StoreOwner owner = StoreOwner::Program);
    ~CKORVUGridCtrl() override;

    // Profiles.
    CColumnProfile& Profile() { return m_profile; }
    void SetGridName(std::string name) { m_profile.SetGridName(std::move(name)); }
    const std::string& GetGridName() const { return m_profile.GetGridName(); }
    void SetGridKind(int kind) { m_gridKind = kind; }
    int GetGridKind() const { return m_gridKind; }
    void InsertProfileColumn(const std::string& columnKey, int columnIndex, const std::u16string& header, int width,
                             int alignment, int visible, int sort, int locked, int image, int hide)
    {
        m_profile.InsertProfileColumn(columnKey, columnIndex, header, width, alignment, visible, sort, locked, image,
                                      hide);
    }
    void ApplyColumnOrder() { m_profile.ApplyColumnOrder(); }
    void LoadMultipleSort(int defaultValue) { m_profile.LoadMultipleSort(defaultValue); }
    void SaveMultipleSort() { m_profile.SaveMultipleSort(); }
    void SaveColumnSettings(const std::string& columnKey, const int* columnIndex)
    {
        m_profile.SaveColumnSettings(columnKey, columnIndex);
    }
    void SaveColumnProfile() { m_profile.SaveColumnProfile(); }
    void LoadColumnProfile() { m_profile.LoadColumnProfile(); }
    void ApplyColumnProfile(const std::u16string& name) { m_profile.ApplyColumnProfile(name); }

    // Sorting that keeps the current row.
    void SetSortColumn(int column, bool ascending, bool add) override;
    void ToggleSortColumn(int column) override;

    // The theme record as given; the grid applies a copy whose selected header takes the
    // header's colours.
    virtual void SetColorTheme(const GridColors& colors, int redraw, int other);
    const GridColors& GetColorTheme() const { return m_colors; }
    void AdjustLayout() override;
    virtual void EnsureVisible(int rowId, bool expandParents);
    // Repaints the row when it overlaps the grid area; true when it did.
    bool RedrawRowIfVisible(CVRKPGridRow* row);

    // Runs a header command by id (what the context menu's actions do).
    void OnCommand(int id);
    // Adds the header commands to a context menu; "Show Filter" follows the filter row.
    void AddColumnHeaderCommands(QMenu* menu, const std::vector<int>& ids);
    // The column header's context menu: by default every header command, most of them in
    // a "Column Header" pop-up and the two filter commands beside it.
    virtual void FillColumnHeaderMenu(QMenu* menu);
    // The key decisions: true when the grid handled the key.
    bool PreTranslateMessage(QKeyEvent* event);

    virtual void FillPropertyList(CVRKPPropList* list) {}
    virtual void OnPropertyChanged(CVRKPProp* prop) {}
    virtual void OnReset();
    virtual void OnFieldChoose();
    virtual void OnShowAll();
    virtual bool OnUpdateShowAll() { return true; }
    virtual void OnRemoveAll();
    virtual bool OnUpdateRemoveAll() { return true; }
    virtual void OnSizeToFit();
    virtual void OnSizeToAll();
    virtual void OnSizeToHeader();
    // Saves every profile column, the multiple-sort flag and the profile file.
    virtual void OnSaveColumnProfile();
    virtual void OnResetFilter();
    virtual void OnShowFilter();
    // The "Show Filter" item's text.
    virtual QString OnUpdateShowFilter() const;
    virtual void OnRemoveSort();
    virtual bool OnUpdateResetFilter() { return true; }
    virtual void AppendClipboardData(std::unique_ptr<std::uint8_t[]> bytes, std::uint32_t length);
    virtual bool FlushClipboardData();
    virtual void CopyToClipboard(bool cut) {}
    virtual std::uint16_t PasteRecord(VRK::Base::CTagValueReader* reader);
    virtual bool PasteFromClipboard();

    const CGridClipboardBuffer& PendingClipboard() const { return m_pending; }
    // The private format's bytes of a clipboard content, empty when it has none.
    static QByteArray ReadPrivateData(const QMimeData* data);

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // Measures the columns' texts (and the rows' unless headerOnly) and sets each width.
    void SizeColumnsToText(bool headerOnly);
    void Reselect(int rowId, int column);

    CColumnProfile m_profile;
    int m_gridKind = -1;  // no grid kind: the chooser's title has no kind name
    GridColors m_colors;
    CGridClipboardBuffer m_pending;
    bool m_layoutRunning = false;
};

}  // namespace VRK::UI
