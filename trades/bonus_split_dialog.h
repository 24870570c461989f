#pragma once
// "Bonus/Split" (dialog 35073) and its list of processed corporate actions. Their decisions
// are CBonusSplitRules'; the widgets show and forward.
// Thread: the UI thread.

#include <QPointer>

#include <map>
#include <memory>
#include <vector>

#include "trades/bonus_split_rules.h"
#include "ui/grid/korvu_grid_ctrl.h"
#include "ui/korvu_dialog.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;

namespace VRK::UI {
class CKORVMaskEdit;
}

namespace VRK::KORV {

inline constexpr int kBonusSplitDialogId = 35073;
inline constexpr int kActionMenuId = 589;
inline constexpr int kActionDeleteCommand = 35081;
inline constexpr const char* kActionGridName = "Bonus Split\\Bonus Utility Grid";

// The grid's columns.
enum BonusUtilityColumn : int {
    kColRevert = 0,
    kColRecNo,
    kColExchange,
    kColSymbol,
    kColOperator,
    kColDividend,
    kColBonus,
    kColSplit,
    kColActivityData,
    kColNewSymbol,
    kColClosePrice,
    kColIssuePrice,
    kColEntitlement,
    kColExistingShares,
    kBonusUtilityColumns,
};

// What the list's acts ask of the dialog around it. UI thread.
class IBonusUtilityGridOwner {
public:
    // A row's action into the dialog's controls (a double click).
    virtual void LoadAction(const CorporateActionRecord& record) = 0;
    // A revert in settlement mode ends the dialog.
    virtual void CloseAfterRevert() = 0;

protected:
    ~IBonusUtilityGridOwner() = default;
};

// Thread: the UI thread.
class CBonusUtilityGrid final : public VRK::UI::CKORVUGridCtrl {
    Q_OBJECT
public:
    // owner: none, nothing is loaded and a revert closes nothing; it outlives the grid.
    CBonusUtilityGrid(CBonusSplitRules& rules, IBonusUtilityGridOwner* owner, QWidget* parent = nullptr);

    // The rows of the list again (after its creation, a Process, a delete or a revert).
    void Refill();
    // The list row a grid row shows, -1 for none.
    int ListRowOf(const VRK::UI::CVRKPGridRow* row) const;
    // The grid row that shows a list row.
    VRK::UI::CVRKPGridRow* GridRowOf(std::size_t listRow) const;

    // Menu 589's "Delete", the Delete key.
    void DeleteSelectedActions();
    // The current row into the dialog (a double click).
    void LoadCurrentRow();
    void OnSaveColumnProfile() override;


protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void OnItemChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles);

    CBonusSplitRules& m_rules;
    IBonusUtilityGridOwner* m_owner;
    bool m_filling = false;
};

// Thread: the UI thread.
class DlgBonusSplit final : public VRK::UI::CKORVUDialog, private IBonusUtilityGridOwner {
    Q_OBJECT
public:
    explicit DlgBonusSplit(BonusSplitServices services, QWidget* parent = nullptr);
    ~DlgBonusSplit() override;

    // The start (the first show runs it).
    void OnInitDialog();
    void OnOperatorChanged();
    void ProcessAction();
    // Cancel, the close box, Enter on Cancel and Esc.
    void SaveAndClose();
    // The selector's contract into the exchange and symbol edits.
    bool SelectRecord(const MasterRecord& record);
    // A listed action into the inputs.
    void LoadEntry(const BonusSplitEntry& entry);
    BonusSplitEntry Entry() const;

    QWidget* Control(int id) const;
    QDateEdit& DateEdit() const { return *m_date; }
    VRK::UI::CKORVMaskEdit& ExchangeEdit() const { return *m_exchange; }
    VRK::UI::CKORVMaskEdit& SymbolEdit() const { return *m_symbol; }
    QLineEdit& NewSymbolEdit() const { return *m_newSymbol; }
    QComboBox& OperatorList() const { return *m_operator; }
    QLabel& RatioLabel() const { return *m_ratioLabel; }
    QCheckBox& OptionDividend() const { return *m_optionDividend; }
    CBonusUtilityGrid& Grid() const { return *m_grid; }
    CBonusSplitRules& Rules() { return m_rules; }
    bool Loading() const { return m_loading; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void reject() override;

private:
    // ---- the list's acts
    void LoadAction(const CorporateActionRecord& record) override { LoadEntry(EntryOf(record)); }
    void CloseAfterRevert() override { SaveAndClose(); }

    void Build();
    void Place(QWidget* widget, int x, int y, int width, int height) const;
    template <class Widget>
    Widget* Add(int id, Widget* widget, int x, int y, int width, int height);
    bool OnEditKey(QLineEdit* edit, int id, bool tab);
    // The suggestion pop-up's item (selected, else first) into the edit; false when none.
    bool TakeSuggestion(VRK::UI::CKORVMaskEdit* edit);
    void PickSuggestion(QLineEdit* focused);
    bool FillSuggestions(int id, QStringList& list);

    CBonusSplitRules m_rules;
    std::map<int, QWidget*> m_controls;
    QDateEdit* m_date = nullptr;
    VRK::UI::CKORVMaskEdit* m_exchange = nullptr;
    VRK::UI::CKORVMaskEdit* m_symbol = nullptr;
    QLineEdit* m_newSymbol = nullptr;
    QComboBox* m_operator = nullptr;
    QLabel* m_ratioLabel = nullptr;
    VRK::UI::CKORVMaskEdit* m_dividend = nullptr;
    VRK::UI::CKORVMaskEdit* m_firstRatio = nullptr;
    VRK::UI::CKORVMaskEdit* m_secondRatio = nullptr;
    QLineEdit* m_closePrice = nullptr;
    QLineEdit* m_issuePrice = nullptr;
    QLineEdit* m_entitlement = nullptr;
    QLineEdit* m_existingShares = nullptr;
    QCheckBox* m_optionDividend = nullptr;
    QCheckBox* m_netPosExpiry = nullptr;
    QPushButton* m_process = nullptr;
    QPushButton* m_cancel = nullptr;
    CBonusUtilityGrid* m_grid = nullptr;
    int m_unitX = 6;  // pixels of 4 horizontal and 8 vertical dialog units
    int m_unitY = 13;
    bool m_loading = false;
    bool m_started = false;
};

}  // namespace VRK::KORV
