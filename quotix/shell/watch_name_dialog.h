#pragma once
// The "Watch Name" dialog: shows the name check's answer and forwards OK and Enter to it.
// UI thread.

#include "quotix/shell/shell_floor.h"

#include <string>

#include "quotix/shell/watch_name.h"
#include "ui/korvu_dialog.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace VRK::Quotix {

// Thread: the UI thread.
class CWatchNameDialog : public UI::CKORVUDialog {
    Q_OBJECT
public:
    // chosenWatchName: the plug-in's ChosenWatchName, set by an accepted name.
    CWatchNameDialog(const CWatchNameCheck& check, std::u16string& chosenWatchName, const std::u16string& initial,
                     QWidget* parent = nullptr);

    QLineEdit* NameEdit() const { return m_edit; }
    QLabel* MessageLabel() const { return m_message; }
    QPushButton* OkButton() const { return m_ok; }

    // The OK button and Enter in the edit.
    void OnOK();

private:
    const CWatchNameCheck& m_check;
    std::u16string& m_chosen;
    QLineEdit* m_edit = nullptr;
    QLabel* m_message = nullptr;
    QPushButton* m_ok = nullptr;
};

}  // namespace VRK::Quotix
