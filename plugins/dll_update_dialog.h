#pragma once
// CDlgDLLUpdate: the "DLL Update List" dialog over CDllUpdateListRows: the status, failed-load
// and update lists with their check boxes, Space, typing and Ctrl+X. The decisions live in
// the rows and the rules; this widget only shows them and forwards the user's actions.
//
// Thread: the UI thread; no lock.

#include <QDialog>
#include <functional>
#include <string>

#include "plugins/dll_update_actions.h"
#include "plugins/dll_update_rules.h"

class QTableWidget;
class QPushButton;

namespace VRK::Plugins {

class CDlgDLLUpdate : public QDialog {
public:
    explicit CDlgDLLUpdate(QWidget* parent = nullptr);

    // Who the buttons go to; it must outlive the dialog's use. Unset: they only hide it.
    void SetActions(IDllUpdateActions& actions) { m_actions = &actions; }

    CDllUpdateListRows& Rows() { return m_rows; }
    // Shows the rows as they are now (after a Fill of the rows).
    void Refill();

    // Milliseconds for the type-ahead; tests fix it.
    std::function<std::int64_t()> NowMs;

    // "Update": the update mode's selection, or the changed Ignore boxes (by the actions
    // from Rows()); then the dialog hides.
    void RequestUpdates();
    void OnBnClickedCancel();
    QTableWidget* Grid() const { return m_grid; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void reject() override { OnBnClickedCancel(); }

private:
    void OnItemChanged(int row, int column);

    IDllUpdateActions* m_actions = nullptr;
    CDllUpdateListRows m_rows;
    CTypeAhead m_typeAhead;
    QTableWidget* m_grid = nullptr;
    bool m_filling = false;
};

}  // namespace VRK::Plugins
