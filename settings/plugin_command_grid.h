#pragma once
// The shortcut mapper's command grid: a bold row per menu with the plug-in commands listed
// under it, their keys beside them, and the menu and this run's command id in hidden
// columns. Cells are read-only; a chosen row, Esc and the type-ahead are forwarded.

#include <memory>
#include <string>
#include <vector>

#include "settings/shortcut_commands.h"
#include "settings/shortcut_type_ahead.h"
#include "ui/grid/korvu_grid_ctrl.h"

class QStyledItemDelegate;

namespace VRK::Settings {

// Thread: the UI thread.
class CPluginPropPageGrid final : public VRK::UI::CKORVUGridCtrl {
    Q_OBJECT
public:
    enum Column { kName = 0, kShortcut = 1, kMenu = 2, kCommandId = 3 };

    explicit CPluginPropPageGrid(QWidget* parent = nullptr, CTypeAheadSearch::Clock clock = {});
    ~CPluginPropPageGrid() override;

    // Once, when the mapper opens.
    void FillPluginCommands(const std::vector<ShortcutGridRow>& rows);
    // Column 1 of every row from the model's rows.
    void SetRowKeys(const std::vector<ShortcutGridRow>& rows);
    // The selected row (grid order), or -1.
    int SelectedRow() const;
    // Selects the row without telling anyone.
    void SelectRow(int row);
    std::string RowText(int row, int column) const;
    const CTypeAheadSearch& TypeAhead() const { return m_typeAhead; }

signals:
    // The user chose a row: a click, a double click, Up, Down or the type-ahead.
    void RowChosen(int row);
    // Esc.
    void CancelRequested();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void FitColumns();

    CTypeAheadSearch m_typeAhead;
    QStyledItemDelegate* m_boldRows = nullptr;
    bool m_quiet = false;  // a selection made by the mapper itself
};

}  // namespace VRK::Settings
