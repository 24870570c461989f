#pragma once
// The "Currency" dialog (614) and its grid: the widgets only show the rows of
// CurrencyGridRules and forward keys, clicks and commands to it.

#include <memory>

#include "positions/reference/currency_rules.h"
#include "positions/reference/grid_cell_editor.h"
#include "ui/grid/korvu_grid_ctrl.h"
#include "ui/korvu_dialog.h"

class QPushButton;

namespace VRK::KORV {

inline constexpr int kCurrencyDialogId = 614;
inline constexpr int kCurrencyMenuId = 615;
inline constexpr int kCurrencyGridPlaceholder = 2106;
inline constexpr int kCurrencySaveButton = 1189;
inline constexpr int kCurrencyAddCommand = 35089;
inline constexpr int kCurrencyDeleteCommand = 35091;
inline constexpr int kCurrencyOpenCommand = 35088;

// Thread: the UI thread; no lock.
class CurrencyGrid final : public VRK::UI::CKORVUGridCtrl {
    Q_OBJECT
public:
    CurrencyGrid(CurrencyGridRules& rules, QWidget* parent = nullptr);

    // Shows the rules' rows and selects their current cell.
    void Refresh();
    void OnAdd();
    void OnDelete();
    // Ends an open edit, taking its text into the row.
    void EndEdit() { m_editor.Commit(); }
    CGridCellEditor& Editor() { return m_editor; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    bool OnKey(QKeyEvent* key);
    bool OnMousePress(QMouseEvent* mouse);
    void TakeCurrentCell();

    CurrencyGridRules& m_rules;
    CGridCellEditor m_editor;
};

// Thread: the UI thread; no lock.
class CDlgCurrency final : public VRK::UI::CKORVUDialog {
    Q_OBJECT
public:
    CDlgCurrency(CurrencyTable& table, CCurrencyProfile& store, VRK::UI::IMessageBox& box, QWidget* parent = nullptr);

    CurrencyGrid& Grid() { return *m_grid; }
    CurrencyGridRules& Rules() { return m_rules; }
    // Button 1189: writes every row and closes; stays open when an amount is refused.
    void OnSave();

private:
    CCurrencyProfile& m_store;
    CurrencyGridRules m_rules;
    CurrencyGrid* m_grid;
    QPushButton* m_save;
};

// Command 35088 "Currency": the dialog, modal. The commands' dialog factory calls this.
int OpenCurrencyDialog(CurrencyTable& table, CCurrencyProfile& store, VRK::UI::IMessageBox& box,
                       QWidget* parent = nullptr);

}  // namespace VRK::KORV
