#pragma once
// The field chooser (dialog 27010, "Field Choose"): the grid's visible columns in display
// order and its hidden ones as two check lists, Move Up and Move Down, and for a hosted
// grid the profile name with Save, OK and Delete. Every change reaches the grid at once;
// the decisions are CFieldChooseRules', the dialog shows them.

#include <memory>

#include "ui/grid/field_choose_rules.h"
#include "ui/korvu_dialog.h"

class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;

namespace VRK::UI {

class CKORVUGridCtrl;
class CKORVMaskEdit;

// Thread: the UI thread; no shared state.
class CFieldChoose final : public CKORVUDialog {
    Q_OBJECT
public:
    // box: where the questions and warnings go (null: the program's installed box).
    explicit CFieldChoose(CKORVUGridCtrl& grid, QWidget* parent = nullptr, IMessageBox* box = nullptr);
    ~CFieldChoose() override;

    // Runs the chooser for a grid modally, then gives the focus back to the grid.
    static int Run(CKORVUGridCtrl& grid);

    CFieldChooseRules& Rules() { return *m_rules; }
    QListWidget* VisibleList() const { return m_visibleList; }
    QListWidget* HiddenList() const { return m_hiddenList; }
    CKORVMaskEdit* ProfileEdit() const { return m_profileEdit; }
    QLabel* ProfileLabel() const { return m_profileLabel; }
    QPushButton* MoveUpButton() const { return m_moveUp; }
    QPushButton* MoveDownButton() const { return m_moveDown; }
    QPushButton* SaveButton() const { return m_save; }
    QPushButton* OkButton() const { return m_ok; }
    QPushButton* CancelButton() const { return m_cancel; }
    QPushButton* DeleteButton() const { return m_delete; }

    void OnMoveUp();
    void OnMoveDown();
    void OnSave();
    void OnLoadProfile();
    void OnDeleteProfile();
    void OnCancel();

public slots:
    void reject() override;

private:
    void OnInitDialog();
    void BuildControls();
    // Shows the rules' lists, selections and edit text.
    void Sync();
    void FillList(QListWidget* list, const std::vector<FieldChooseItem>& items, int selection);
    void Apply(const FieldChooseOutcome& outcome);
    void OnItemChanged(QListWidget* list, QListWidgetItem* item);

    class GridAccess;
    std::unique_ptr<GridAccess> m_access;
    std::unique_ptr<CFieldChooseRules> m_rules;
    CKORVUGridCtrl& m_grid;
    QLabel* m_visibleLabel = nullptr;
    QLabel* m_hiddenLabel = nullptr;
    QLabel* m_profileLabel = nullptr;
    CKORVMaskEdit* m_profileEdit = nullptr;
    QListWidget* m_visibleList = nullptr;
    QListWidget* m_hiddenList = nullptr;
    QPushButton* m_moveUp = nullptr;
    QPushButton* m_moveDown = nullptr;
    QPushButton* m_save = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_delete = nullptr;
    int m_editWritesShown = 0;
    bool m_syncing = false;
    bool m_checkPending = false;
};

}  // namespace VRK::UI
