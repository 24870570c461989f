#pragma once
// CDlgDLLUpdate: the "DLL Update List" dialog over CDllUpdateListRows: the status, failed-load
// and update lists with their check boxes, Space, typing and Ctrl+X. The decisions live in
// the rows and the rules; this widget only shows them and forwards the user's actions.
//
// Thread: the UI thread; no lock.

#include <QDialog>
#include <functional>
#include <string>

#include "plugins/dll_update_rules.h"

class QTableWidget;
class QPushButton;

namespace VRK::Plugins {

class CDlgDLLUpdate : public QDialog {
public:
    explicit CDlgDLLUpdate(QWidget* parent = nullptr);

    CDllUpdateListRows& Rows() { return m_rows; }
    // Shows the rows as they are now (after a Fill of the rows).
    void Refill();

    // "Update": the update mode's selection, or the changed Ignore boxes (by the caller
    // from Rows()); then the dialog hides.
    std::function<void(const std::string& selection)> OnRequestUpdates;
    std::function<void()> OnSaveIgnoreFlags;
    // Cancel in update mode: the download goes on without a plug-in update.
    std::function<void()> OnCancelUpdate;
    // Ctrl+X.
    std::function<void()> OnExportCsv;
    // Milliseconds for the type-ahead; tests fix it.
    std::function<std::int64_t()> NowMs;

    void RequestUpdates();
    void OnBnClickedCancel();
    QTableWidget* Grid() const { return m_grid; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void reject() override { OnBnClickedCancel(); }

private:
    void OnItemChanged(int row, int column);

    CDllUpdateListRows m_rows;
    CTypeAhead m_typeAhead;
    QTableWidget* m_grid = nullptr;
    bool m_filling = false;
};

}  // namespace VRK::Plugins
