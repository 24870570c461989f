#pragma once
// The "InterestRate" dialog (596) and its grid: the widgets show InterestRateRules' rows
// and forward the exchange edit, the rate edits and Save to it.

#include "positions/reference/grid_cell_editor.h"
#include "positions/reference/interest_rate_rules.h"
#include "ui/grid/korvu_grid_ctrl.h"
#include "ui/korvu_dialog.h"

class QCompleter;
class QLineEdit;
class QPushButton;
class QStringListModel;

namespace VRK::KORV {

inline constexpr int kInterestRateDialogId = 596;
inline constexpr int kInterestRateOpenCommand = 35082;
inline constexpr int kInterestExchangeEdit = 2082;
inline constexpr int kInterestGridPlaceholder = 2084;

// Thread: the UI thread; no lock.
class CInterestRateGrid final : public VRK::UI::CKORVUGridCtrl {
    Q_OBJECT
public:
    CInterestRateGrid(InterestRateRules& rules, QWidget* parent = nullptr);

    void Refresh();
    // Opens the rate edit of a row (the begin value is taken).
    void BeginRateEdit(int row, const QString& start = {});
    void EndEdit() { m_editor.Commit(); }
    CGridCellEditor& Editor() { return m_editor; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    InterestRateRules& m_rules;
    CGridCellEditor m_editor;
};

// Thread: the UI thread; no lock.
class CDLGInterestRate final : public VRK::UI::CKORVUDialog {
    Q_OBJECT
public:
    CDLGInterestRate(InterestRateState& state, ReferenceMasterQuery query, VRK::UI::IMessageBox& box,
                     QWidget* parent = nullptr);

    QLineEdit& ExchangeEdit() { return *m_exchange; }
    CInterestRateGrid& Grid() { return *m_grid; }
    QPushButton& SaveButton() { return *m_save; }
    InterestRateRules& Rules() { return m_rules; }
    // Leaving the exchange edit: Save enabled or not, the rows filled.
    void OnExchangeLeft();
    // Button 1189.
    void OnSave();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    InterestRateRules m_rules;
    QLineEdit* m_exchange;
    QStringListModel* m_suggestions;
    QCompleter* m_completer;
    CInterestRateGrid* m_grid;
    QPushButton* m_save;
};

// Command 35082 "Interest Rate": a new modeless dialog each time, shown with the focus in
// its exchange edit. The commands' dialog factory calls this; the dialog frees itself
// when closed.
CDLGInterestRate* OpenInterestRateDialog(InterestRateState& state, ReferenceMasterQuery query,
                                         VRK::UI::IMessageBox& box, QWidget* parent = nullptr);

}  // namespace VRK::KORV
