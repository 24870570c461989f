#pragma once
// The "DTE Calculation" dialog (604): the widgets show what the days-to-expiry rules
// decide for a segment and hand Submit to them.

#include <functional>
#include <string>

#include "positions/reference/dte_rules.h"
#include "positions/reference/reference_master_query.h"
#include "ui/korvu_dialog.h"

class QCompleter;
class QLineEdit;
class QPushButton;
class QStringListModel;
class QTimeEdit;

namespace VRK::UI {
class IMessageBox;
}

namespace VRK::KORV {

inline constexpr int kDTEDialogId = 604;
inline constexpr int kDTEOpenCommand = 35086;

// Thread: the UI thread; no lock.
class CDlgDTECalculation final : public VRK::UI::CKORVUDialog {
    Q_OBJECT
public:
    CDlgDTECalculation(DTETable& table, CDTECalculationProfile& store, ReferenceMasterQuery query,
                       VRK::UI::IMessageBox& box, QWidget* parent = nullptr);

    QLineEdit& SegmentEdit() { return *m_segment; }
    QTimeEdit& StartPicker() { return *m_start; }
    QTimeEdit& StopPicker() { return *m_stop; }
    QLineEdit& DaysEdit() { return *m_days; }
    QLineEdit& IntervalEdit() { return *m_interval; }
    // Leaving the segment edit: the segment's hours and numbers shown.
    void OnSegmentLeft();
    // Button 2083: the entry stored and written, the user told what was stored (or that
    // the file was not written); the dialog closes.
    void OnSubmit();
    // Where Submit's notice goes (the shell's toast); unset: nowhere.
    void SetNotify(std::function<void(const std::string& text)> notify) { m_notify = std::move(notify); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    DTETable& m_table;
    CDTECalculationProfile& m_store;
    ReferenceMasterQuery m_query;
    VRK::UI::IMessageBox& m_box;
    QLineEdit* m_segment;
    QStringListModel* m_suggestions;
    QCompleter* m_completer;
    QTimeEdit* m_start;
    QTimeEdit* m_stop;
    QLineEdit* m_days;
    QLineEdit* m_interval;
    QPushButton* m_submit;
    std::function<void(const std::string& text)> m_notify;
};

// Command 35086 "DTE Calculation": the dialog, modal. The commands' dialog factory calls this.
int OpenDTECalculationDialog(DTETable& table, CDTECalculationProfile& store, ReferenceMasterQuery query,
                             VRK::UI::IMessageBox& box, QWidget* parent = nullptr);

}  // namespace VRK::KORV
