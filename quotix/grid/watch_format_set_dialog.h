#pragma once
// The "Watch Import Format" dialog: its grid shows the format set's rows and forwards
// edits, "Add", "Delete", "Reset" and "Save" to CWatchFormatSet, which decides. UI thread.

#include "quotix/grid/grid_floor.h"

#include <QStyledItemDelegate>
#include <functional>
#include <memory>
#include <string>

#include "quotix/grid/watch_format_set.h"
#include "ui/grid/korvu_grid_ctrl.h"
#include "ui/korvu_dialog.h"

class QPushButton;

namespace VRK::Quotix {

inline constexpr int ID_FORMAT_ADD = 248;
inline constexpr int ID_FORMAT_DELETE = 249;

class CWatchFormatSetGrid;

// In-place editing: the DateFormat cells through a non-editable pick list of the 20
// formats, the others through a line edit; edits land in the format set's rows.
// Thread: the UI thread.
class CWatchFormatSetDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit CWatchFormatSetDelegate(CWatchFormatSetGrid& grid);
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;

private:
    CWatchFormatSetGrid& m_grid;
};

// Thread: the UI thread.
class CWatchFormatSetGrid final : public UI::CKORVUGridCtrl {
    Q_OBJECT
public:
    CWatchFormatSetGrid(CWatchFormatSet& set, QWidget* parent = nullptr);
    void CreateColumns();
    void OnSaveColumnProfile() override;
    // The rows shown again from the format set.
    void ShowRows();
    void OnAdd();
    void OnDelete();
    CWatchFormatSet& Set() { return m_set; }

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    CWatchFormatSet& m_set;
};

// Thread: the UI thread.
class CDlgWatchFormatSet : public UI::CKORVUDialog {
    Q_OBJECT
public:
    // boxes: outlives the dialog.
    CDlgWatchFormatSet(const std::string& mappingPath, IFormatSetBoxes& boxes, QWidget* parent = nullptr);
    ~CDlgWatchFormatSet() override;

    CWatchFormatSet& Set() { return *m_set; }
    CWatchFormatSetGrid& Grid() { return *m_grid; }
    QPushButton* ResetButton() const { return m_reset; }
    QPushButton* SaveButton() const { return m_save; }

    void OnReset();
    // Closes only when the file was written.
    void OnSave();

private:
    std::unique_ptr<CWatchFormatSet> m_set;
    CWatchFormatSetGrid* m_grid = nullptr;
    QPushButton* m_reset = nullptr;
    QPushButton* m_save = nullptr;
};

}  // namespace VRK::Quotix
